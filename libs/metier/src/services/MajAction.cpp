/*
 * Models one action of an update manifest. The constructor reads the element's attributes into one
 * map, with variables substituted, takes "type" and "quand" out of that map into m_type and
 * m_moment, and checks that the attributes each type needs are present. faire tests estApplicable,
 * dispatches on the type and, on success, stores a "faite" timestamp in the same map; toXml writes
 * that map back, so a saved manifest remembers which actions are done. Run actions look up the
 * manager's download list and check a fetched program against its hash before starting it.
 */
#include "services/MajAction.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsTexte.h"
#include "outils/RegistreWindows.h"
#include "outils/Trace.h"
#include "services/MajTelechargement.h"

#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>


namespace
{
const QString SOURCE = QStringLiteral("source");
const QString DESTINATION = QStringLiteral("destination");
const QString FAITE = QStringLiteral("faite");
const QString QUAND = QStringLiteral("quand");
const QString TYPE = QStringLiteral("type");
const QString VALEUR = QStringLiteral("valeur");
const QString CLEF = QStringLiteral("clef");

// Indexed by TypeMajAction value, so NOMS_TYPES.at(ACTION_COPY) is "copy"; the order must follow
// the enum.
const QStringList NOMS_TYPES{QStringLiteral("ACTION_INVALIDE"), QStringLiteral("run"),    QStringLiteral("copy"),
                             QStringLiteral("delete"),          QStringLiteral("rename"), QStringLiteral("ini"),
                             QStringLiteral("registre")};

// Required attributes per type; ACTION_INVALIDE needs none, so an unknown type passes the check.
QStringList attributsObligatoires(int type)
{
    switch (type) {
    case ACTION_RUN:
    case ACTION_DELETE:
        return {SOURCE};
    case ACTION_COPY:
    case ACTION_RENAME:
        return {SOURCE, DESTINATION};
    case ACTION_INI:
        return {SOURCE, CLEF};
    case ACTION_REGISTRE:
        return {QStringLiteral("racine"), CLEF};
    default:
        return {};
    }
}
} // namespace

MajAction::MajAction(const QString& versionCourante, const QString& versionMiseAJour, const QDomElement& element,
                     const VariablesMiseAJour* variables, const QList<MajTelechargement*>* telechargements)
    : m_attributs(lireAttributsSubstitues(element, variables))
    , m_versionCourante(versionCourante)
    , m_versionMiseAJour(versionMiseAJour)
    , m_telechargements(telechargements)
{
    // Any value other than "prete", in any case, means installation, and without the attribute the
    // moment stays MOMENT_AUCUN. take removes it from the map so that toXml writes it only once,
    // from m_moment.
    if (m_attributs.contains(QUAND)) {
        m_moment = m_attributs.take(QUAND).compare(QLatin1String("prete"), Qt::CaseInsensitive) == 0
                       ? MOMENT_PRETE
                       : MOMENT_INSTALLATION;
    }
    // A missing type raises CLIENT_ARGUMENT_MANQUANT; an unrecognised one does not, and leaves
    // m_type at ACTION_INVALIDE.
    if (!m_attributs.contains(TYPE)) {
        throw new ExceptionsQuorvane(CodeErreur::CLIENT_ARGUMENT_MANQUANT,
                                     QStringList{TYPE, QStringLiteral("MajAction::MajAction(QDomElement)")});
    }
    const QString type = m_attributs.take(TYPE);
    // Starts at ACTION_RUN so the name "ACTION_INVALIDE" is never matched; the comparison ignores
    // case, so "Copy" gives ACTION_COPY.
    for (int i = ACTION_RUN; i < NOMS_TYPES.size(); ++i) {
        if (type.compare(NOMS_TYPES.at(i), Qt::CaseInsensitive) == 0)
            m_type = i;
    }
    verifierAttributsObligatoires();
}

MajAction::~MajAction() = default;

void MajAction::verifierAttributsObligatoires() const
{
    QStringList manquants;
    // All missing names are reported together: a copy with neither source nor destination raises
    // with "source destination".
    for (const QString& nom : attributsObligatoires(m_type)) {
        if (!m_attributs.contains(nom))
            manquants << nom;
    }
    if (!manquants.isEmpty()) {
        throw new ExceptionsQuorvane(CodeErreur::CLIENT_ARGUMENT_MANQUANT,
                                     QStringList{manquants.join(QLatin1Char(' ')),
                                                 QStringLiteral("MajAction::verifierAttributsObligatoires")});
    }
}

QString MajAction::typeToString(int type)
{
    // Out-of-range numbers give a label instead of an out-of-bounds access.
    if (type < 0 || type >= NOMS_TYPES.size())
        return QStringLiteral("non répertorié");
    return NOMS_TYPES.at(type);
}

int MajAction::getType() const
{
    return m_type;
}

int MajAction::getMoment() const
{
    return m_moment;
}

const QMap<QString, QString>& MajAction::getAttributs() const
{
    return m_attributs;
}

QString MajAction::attribut(const QString& nom) const
{
    return m_attributs.value(nom);
}

bool MajAction::estAFaire(int moment) const
{
    // Asking for MOMENT_INSTALLATION selects every action; asking for MOMENT_PRETE selects only
    // those marked "prete".
    return moment == MOMENT_INSTALLATION || moment == m_moment;
}

bool MajAction::estFaite() const
{
    return m_attributs.contains(FAITE);
}

bool MajAction::estApplicable() const
{
    // A done action never applies again until setFaite(false) removes the mark.
    if (estFaite())
        return false;
    const QString applicable = attribut(QStringLiteral("applicable"));
    if (applicable == QLatin1String("version_toutes"))
        return true;
    if (applicable == QLatin1String("version_a_jour"))
        return m_versionCourante == m_versionMiseAJour;
    // With "applicable" absent or set to any other value, the action applies only while
    // comparerVersions ranks the running version below the update.
    return comparerVersions(m_versionCourante, m_versionMiseAJour) < 0;
}

QDateTime MajAction::getFaite() const
{
    // Parsed back from the text that setFaite stored; an action not yet done gives an invalid
    // QDateTime.
    return m_attributs.contains(FAITE) ? lireDateMiseAJour(attribut(FAITE)) : QDateTime();
}

void MajAction::setFaite(bool faite, const QDateTime& date)
{
    if (faite)
        m_attributs.insert(FAITE, texteDateMiseAJour(date));
    else
        m_attributs.remove(FAITE);
}

bool MajAction::estIdentique(const MajAction* autre) const
{
    // Checks only that each attribute of this action, except "faite", is present with the same
    // value in the other one. The other may carry more attributes, so the test is not symmetric,
    // and m_moment is not compared.
    if (!autre || autre->m_type != m_type || autre->m_attributs.size() < m_attributs.size())
        return false;
    for (auto it = m_attributs.cbegin(); it != m_attributs.cend(); ++it) {
        if (it.key() == FAITE)
            continue;
        const auto trouve = autre->m_attributs.constFind(it.key());
        if (trouve == autre->m_attributs.cend() || trouve.value() != it.value())
            return false;
    }
    return true;
}

QString MajAction::getDescription() const
{
    // Keys follow QMap order, e.g. "type=copy, destination=D, source=S".
    QString description = QStringLiteral("type=") + typeToString(m_type);
    for (auto it = m_attributs.cbegin(); it != m_attributs.cend(); ++it)
        description += QStringLiteral(", ") + it.key() + QLatin1Char('=') + it.value();
    return description;
}

void MajAction::toXml(QDomElement& parent) const
{
    QDomElement element = parent.ownerDocument().createElement(QStringLiteral("action"));
    // Type and moment were taken out of the map, so they are written here from their fields;
    // MOMENT_AUCUN writes no "quand".
    element.setAttribute(TYPE, typeToString(m_type));
    for (auto it = m_attributs.cbegin(); it != m_attributs.cend(); ++it)
        element.setAttribute(it.key(), it.value());
    if (m_moment == MOMENT_INSTALLATION)
        element.setAttribute(QUAND, QStringLiteral("redemarrage"));
    else if (m_moment == MOMENT_PRETE)
        element.setAttribute(QUAND, QStringLiteral("prete"));
    parent.appendChild(element);
}

void MajAction::tracerEchec(const QString& raison) const
{
    Trace::tracer(QStringLiteral("Mise à jour, action non faite (") + raison + QStringLiteral(") : ")
                  + getDescription());
}

void MajAction::faire()
{
    if (!estApplicable())
        return;
    Trace::tracer(QStringLiteral("Mise à jour, faire ") + getDescription());
    bool reussi = true;
    switch (m_type) {
    // Exceptions from doRun pass to the caller; a run that starts is not marked done, so it is
    // attempted again at each call while it applies.
    case ACTION_RUN:
        doRun();
        return; // a run action stays pending
    case ACTION_COPY:
        reussi = doCopy();
        break;
    case ACTION_DELETE:
        // A delete is marked done whether or not the file existed or could be removed.
        if (!attribut(SOURCE).isEmpty())
            QFile::remove(attribut(SOURCE));
        break;
    case ACTION_RENAME:
        reussi = doRename();
        break;
    case ACTION_INI:
        reussi = doIni();
        break;
    case ACTION_REGISTRE:
        reussi = doRegistre();
        break;
    // ACTION_INVALIDE keeps reussi true, so such an action is marked done without doing anything.
    default:
        break;
    }
    if (reussi)
        setFaite(true, QDateTime::currentDateTime());
}

bool MajAction::doCopy()
{
    const QString source = attribut(SOURCE);
    const QString destination = attribut(DESTINATION);
    // Missing paths count as success, so the action is marked done and not retried.
    if (source.isEmpty() || destination.isEmpty())
        return true;
    // The destination's folder is created first because the copy writes into it.
    QDir().mkpath(QFileInfo(destination).absolutePath());
    QString erreur;
    if (!copierFichierEnPlace(source, destination, &erreur)) {
        tracerEchec(erreur);
        return false;
    }
    return true;
}

bool MajAction::doRename()
{
    const QString source = attribut(SOURCE);
    const QString destination = attribut(DESTINATION);
    if (source.isEmpty() || destination.isEmpty())
        return true;
    if (!QFileInfo::exists(source)) {
        tracerEchec(QStringLiteral("source absente"));
        return false;
    }
    QDir().mkpath(QFileInfo(destination).absolutePath());
    QString erreur;
    // A plain replace is tried first; it fails when source and destination are on different file
    // systems.
    if (remplacerFichier(source, destination, &erreur))
        return true;
    // Another file system: copy into place, then remove the source.
    if (copierFichierEnPlace(source, destination, &erreur)) {
        // The source is removed only after the copy succeeded, so a failure leaves it in place.
        QFile::remove(source);
        return true;
    }
    tracerEchec(erreur);
    return false;
}

bool MajAction::doIni()
{
    const QString fichier = attribut(SOURCE);
    const QString clef = attribut(CLEF);
    if (fichier.isEmpty() || clef.isEmpty())
        return true;
    QSettings ini(fichier, QSettings::IniFormat);
    // With "valeur" the key is written; without it the key is removed.
    if (m_attributs.contains(VALEUR))
        ini.setValue(clef, attribut(VALEUR));
    else
        ini.remove(clef);
    // sync writes the file now, so a failed write shows in status().
    ini.sync();
    if (ini.status() != QSettings::NoError) {
        tracerEchec(QStringLiteral("écriture impossible de ") + fichier);
        return false;
    }
    return true;
}

bool MajAction::doRegistre()
{
    const QString racine = attribut(QStringLiteral("racine"));
    const QString clef = attribut(CLEF);
    if (racine.isEmpty() || clef.isEmpty())
        return true;
    RegistreWindows registre(racine);
    // Same rule as the INI case: with "valeur" present the key under racine is written, and
    // without it the key is deleted.
    const bool reussi =
        m_attributs.contains(VALEUR) ? registre.ecrire(clef, attribut(VALEUR)) : registre.supprimer(clef);
    if (!reussi)
        tracerEchec(registre.getErreur());
    return reussi;
}

const MajTelechargement* MajAction::telechargementDe(const QString& chemin) const
{
    if (!m_telechargements)
        return nullptr;
    // Paths are compared with memeFichier, not as plain strings; null entries are skipped and the
    // first match wins.
    for (const MajTelechargement* telechargement : *m_telechargements) {
        if (telechargement && memeFichier(telechargement->getDestination(), chemin))
            return telechargement;
    }
    return nullptr;
}

void MajAction::verifierProgrammeTelecharge(const QString& programme) const
{
    const MajTelechargement* telechargement = telechargementDe(programme);
    // A program this update does not fetch starts without any hash check.
    if (!telechargement)
        return;
    // A fetched program runs only when it is exactly the file the manifest
    // vouches for, checked now rather than when it was fetched.
    const QString attendu = telechargement->getHash();
    QString raison;
    if (attendu.isEmpty())
        raison = QStringLiteral("aucune empreinte attendue");
    else if (empreinteFichier(programme) != attendu)
        raison = QStringLiteral("empreinte différente de celle attendue");
    if (raison.isEmpty()) {
        // Only a verified program is given the owner's execute permission.
        QFile::setPermissions(programme, QFile::permissions(programme) | QFileDevice::ExeOwner);
        return;
    }
    Trace::tracer(QStringLiteral("Mise à jour, programme téléchargé non lancé (") + raison + QStringLiteral(") : ")
                  + programme);
    throw new ExceptionsQuorvane(CodeErreur::CRITIQUE,
                                 QStringList{QStringLiteral("Le programme ") + programme
                                                 + QStringLiteral(" n'a pas été lancé : ") + raison + QLatin1Char('.'),
                                             QStringLiteral("MajAction::doRun")});
}

void MajAction::doRun()
{
    const QString source = attribut(SOURCE);
    const QString parametres = attribut(QStringLiteral("parametres"));
    // Raises FICHIER_ABSENT before any check or start.
    if (!QFileInfo::exists(source)) {
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ABSENT, QStringList{source, QStringLiteral("MajAction::doRun")});
    }
    verifierProgrammeTelecharge(source);
    QStringList arguments;
    if (!parametres.isEmpty())
        arguments = decouperAvecGuillemets(parametres, QRegularExpression(QStringLiteral("\\s+")));
    // An empty "repertoire" lets QProcess use the caller's working directory.
    const QString repertoire = attribut(QStringLiteral("repertoire"));
    // By its full path: a bare name would be looked up in PATH, which is not
    // the file checked above.
    if (!QProcess::startDetached(QFileInfo(source).absoluteFilePath(), arguments, repertoire)) {
        throw new ExceptionsQuorvane(CodeErreur::CRITIQUE,
                                     QStringList{QStringLiteral("La commande ") + source + QLatin1Char(' ') + parametres
                                                     + QStringLiteral(" n'a pas pu se lancer correctement."),
                                                 QStringLiteral("MajAction::doRun")});
    }
}
