#include "outils/ConfigurationQuorvane.h"

#include "outils/TableMontages.h"

#include "outils/ClesConfiguration.h"
#include "outils/DossierEtabli.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QPair>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QSettings>

#include <array>
#include <memory>
#include <optional>

namespace
{
// A QSettings object is not thread-safe, and the session, transfer and
// connection threads read while the interface thread writes: every operation
// holds this lock. Recursive because operations open the files on demand and
// a coded exception built under the lock reads the messages file.
QRecursiveMutex g_verrou;
std::array<std::unique_ptr<QSettings>, 5> g_fichiers;

const QString ORGANISATION = QStringLiteral("Quorvane");

// The folder of each settings file as first seen, or made by its first write
// (QSettings makes a missing folder whenever it writes): a folder gone since
// (its disk unmounted) is never made again beneath. The writes meanwhile wait
// here, by file, in their order (a value, or none for a removal), read back
// by the reads, and go to the file at its next write once it is back.
std::array<DossierEtabli, 5> g_etablis;
// The subscribers' folders by path, as first seen: a login's folder is taken
// once for the process, whichever login reads or selects it, so that a login
// again while its disk is gone does not take the empty mount point for it.
QHash<QString, DossierEtabli> g_etablisAbonnes;
QHash<QString, QList<QPair<QString, std::optional<QVariant>>>> g_enAttente;

QSettings* fichier(int type)
{
    return g_fichiers[std::size_t(type)].get();
}

void initSiAbsent(bool avecMessages)
{
    if (!fichier(CONFIGURATION_UTILISATEUR) || !fichier(CONFIGURATION_SYSTEME)
        || (avecMessages && !fichier(CONFIGURATION_MESSAGES)))
        ConfigurationQuorvane::init(QStringLiteral("."));
}

void ordonnancementSiAbsent(int type)
{
    if (type == CONFIGURATION_ORDONNANCEMENT && !fichier(CONFIGURATION_ORDONNANCEMENT))
        ConfigurationQuorvane::initOrdonnancement(QStringLiteral("."));
}

QSettings* abonne()
{
    QSettings* s = fichier(CONFIGURATION_ABONNE);
    if (!s)
        throw new ExceptionsQuorvane(CodeErreur::SERVICE_LOGIN);
    return s;
}

// A login is outside input: it must stay one folder name under "Quorvane".
// Ordinary logins are left as they are so that existing files are still found;
// "%" is encoded too, so that two different logins never share a file.
QString segmentLogin(const QString& login)
{
    if (login == QLatin1String(".") || login == QLatin1String(".."))
        return QString(login).replace(QLatin1Char('.'), QLatin1String("%2E"));
    QString segment;
    for (const QChar c : login) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == u'/' || u == u'\\' || u == u'%') {
            segment += QLatin1Char('%') + QStringLiteral("%1").arg(int(u), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            segment += c;
        }
    }
    return segment;
}

// The subscriber file of a login (not opened until read).
std::unique_ptr<QSettings> fichierAbonne(const QString& login)
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       ORGANISATION + QLatin1Char('/') + segmentLogin(login),
                                       QStringLiteral("ConfigurationAbonneQV"));
}

// The file that reads of `type` go to, re-read first for the files that the
// three programs may change under us; null for an unknown selector.
QSettings* fichierLu(int type)
{
    switch (type) {
    case CONFIGURATION_UTILISATEUR:
    case CONFIGURATION_MESSAGES:
        return fichier(type);
    case CONFIGURATION_SYSTEME:
    case CONFIGURATION_ORDONNANCEMENT:
        fichier(type)->sync();
        return fichier(type);
    case CONFIGURATION_ABONNE:
        return abonne();
    default:
        return nullptr;
    }
}

// The file that writes and removals of `type` go to; null for the selectors
// that refuse them (messages, scheduling, unknown).
QSettings* fichierModifiable(int type)
{
    switch (type) {
    case CONFIGURATION_UTILISATEUR:
    case CONFIGURATION_SYSTEME:
        return fichier(type);
    case CONFIGURATION_ABONNE:
        return abonne();
    default:
        return nullptr;
    }
}

QString texte(const QVariant& valeur)
{
    // An unquoted value holding commas is parsed by the INI reader as a list;
    // give its text back rather than an empty string.
    if (valeur.typeId() == QMetaType::QStringList)
        return valeur.toStringList().join(QLatin1Char(','));
    return valeur.toString();
}

QString dossierDe(const QSettings* s)
{
    const QString nom = s->fileName();
    const qsizetype i = nom.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? QString() : nom.left(i);
}

// Whether the folder of `s` (of selector `type`) may be written: the folder
// taken as first seen, still accessible, or never seen yet (its first use).
bool dossierAccessible(int type, const QSettings* s)
{
    const QString dossier = dossierDe(s);
    const QString nom = QDir::cleanPath(QFileInfo(dossier).absoluteFilePath());
    DossierEtabli& etabli = type == CONFIGURATION_ABONNE ? g_etablisAbonnes[nom] : g_etablis[std::size_t(type)];
    if (etabli.chemin() != nom)
        etabli = DossierEtabli::relever(dossier);
    return etabli.regarder();
}

// The folder of `s` was seen and its disk went since (not a folder the
// user removed from a disk still there, which is made again as at a first
// use).
bool disqueParti(int type, const QSettings* s)
{
    if (dossierAccessible(type, s))
        return false;
    const QString nom = QDir::cleanPath(QFileInfo(dossierDe(s)).absoluteFilePath());
    const DossierEtabli& etabli = type == CONFIGURATION_ABONNE ? g_etablisAbonnes[nom] : g_etablis[std::size_t(type)];
    return etabli.estDisqueParti();
}

// What waited for the folder of `s`, handed to it (its caller syncs).
void appliquerAttente(QSettings* s)
{
    const auto attente = g_enAttente.take(s->fileName());
    for (const auto& ecriture : attente) {
        if (ecriture.second)
            s->setValue(ecriture.first, *ecriture.second);
        else
            s->remove(ecriture.first);
    }
}

// A write or removal of `cle` in `s`: done, with what waited before it, while
// the folder is accessible; kept otherwise (false).
bool ecrireOuGarder(int type, QSettings* s, const QString& cle, const std::optional<QVariant>& valeur)
{
    g_enAttente[s->fileName()].append({cle, valeur});
    if (!dossierAccessible(type, s)) {
        Trace::tracer(QStringLiteral("ConfigurationQuorvane - dossier des parametres inaccessible, ecriture gardee : ")
                      + s->fileName() + QStringLiteral(" : ") + cle);
        return false;
    }
    appliquerAttente(s);
    return true;
}

// The value of `cle` as the writes kept for `s` leave it, if any.
std::optional<std::optional<QVariant>> valeurGardee(const QSettings* s, const QString& cle)
{
    const auto attente = g_enAttente.constFind(s->fileName());
    if (attente == g_enAttente.cend())
        return std::nullopt;
    for (auto ecriture = attente->crbegin(); ecriture != attente->crend(); ++ecriture)
        if (ecriture->first == cle)
            return ecriture->second;
    return std::nullopt;
}

void tracerInconnue(const char* operation, int type)
{
    Trace::tracer(QStringLiteral("ConfigurationQuorvane::") + QLatin1String(operation) + QStringLiteral(" - config (")
                  + QString::number(type) + QStringLiteral(") inconnue"));
}
} // namespace

void ConfigurationQuorvane::init(const QString& dossier)
{
    QMutexLocker verrou(&g_verrou);
    const QString local = QDir(QStringLiteral(".")).filePath(QStringLiteral("ConfigurationUtilisateurQV.ini"));
    if (QFileInfo::exists(local))
        g_fichiers[CONFIGURATION_UTILISATEUR] = std::make_unique<QSettings>(local, QSettings::IniFormat);
    else
        g_fichiers[CONFIGURATION_UTILISATEUR] = std::make_unique<QSettings>(
            QSettings::IniFormat, QSettings::UserScope, ORGANISATION, QStringLiteral("ConfigurationUtilisateurQV"));

    const QDir config(QDir(dossier).filePath(QStringLiteral("config")));
    g_fichiers[CONFIGURATION_SYSTEME] = std::make_unique<QSettings>(
        config.filePath(QStringLiteral("ConfigurationSystemQV.ini")), QSettings::IniFormat);
    g_fichiers[CONFIGURATION_MESSAGES] = std::make_unique<QSettings>(
        config.filePath(QStringLiteral("MessagesUtilisateur.ini")), QSettings::IniFormat);
    g_etablis[CONFIGURATION_UTILISATEUR] = DossierEtabli::relever(dossierDe(g_fichiers[CONFIGURATION_UTILISATEUR].get()));
}

void ConfigurationQuorvane::setAbonne(const QString& login)
{
    QMutexLocker verrou(&g_verrou);
    g_fichiers[CONFIGURATION_ABONNE].reset();
    g_fichiers[CONFIGURATION_ABONNE] = fichierAbonne(login);
    // Taken now unless taken before: seen once, a folder gone since stays
    // gone, whatever is found at its path meanwhile.
    dossierAccessible(CONFIGURATION_ABONNE, g_fichiers[CONFIGURATION_ABONNE].get());
    // So is the settings folder above it, which a first start may have made
    // since this program began: its disk going later is told, and neither the
    // settings nor the record are written again beneath its mount point.
    if (QSettings* utilisateur = fichier(CONFIGURATION_UTILISATEUR))
        dossierAccessible(CONFIGURATION_UTILISATEUR, utilisateur);
}

void ConfigurationQuorvane::exigerEcritures(int type)
{
    QMutexLocker verrou(&g_verrou);
    QSettings* s = fichierModifiable(type);
    if (!s || !g_enAttente.contains(s->fileName()))
        return;
    const QString dossier = dossierDe(s);
    if (dossierAccessible(type, s)) {
        appliquerAttente(s);
        s->sync();
        return;
    }
    throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE,
                                 QStringList{QDir::toNativeSeparators(s->fileName()) + QStringLiteral(" : ")
                                                 + DossierEtabli::texteInaccessible(dossier),
                                             QStringLiteral("ConfigurationQuorvane::exigerEcritures")});
}

QString ConfigurationQuorvane::getParametreAbonne(const QString& login, const QString& cle)
{
    QMutexLocker verrou(&g_verrou);
    return texte(fichierAbonne(login)->value(cle));
}

std::optional<QString> ConfigurationQuorvane::lireParametreAbonne(const QString& login, const QString& cle)
{
    QMutexLocker verrou(&g_verrou);
    const std::unique_ptr<QSettings> s = fichierAbonne(login);
    // What this program wrote meanwhile is known, the folder there or not.
    if (const auto gardee = valeurGardee(s.get(), cle))
        return *gardee ? texte(**gardee) : QString();
    if (!dossierAccessible(CONFIGURATION_ABONNE, s.get())) {
        Trace::tracer(QStringLiteral("ConfigurationQuorvane - dossier des parametres inaccessible, parametre inconnu : ")
                      + s->fileName() + QStringLiteral(" : ") + cle);
        return std::nullopt;
    }
    return texte(s->value(cle));
}

DossierEtabli ConfigurationQuorvane::dossierEtabli(int type)
{
    QMutexLocker verrou(&g_verrou);
    initSiAbsent(false);
    if (type != CONFIGURATION_UTILISATEUR && type != CONFIGURATION_SYSTEME)
        return {};
    return g_etablis[std::size_t(type)];
}

bool ConfigurationQuorvane::estDossierAccessible(int type)
{
    QMutexLocker verrou(&g_verrou);
    initSiAbsent(false);
    QSettings* s = nullptr;
    switch (type) {
    case CONFIGURATION_UTILISATEUR:
    case CONFIGURATION_SYSTEME:
        s = fichier(type);
        break;
    case CONFIGURATION_ABONNE:
        s = fichier(type);
        if (!s)
            return true;
        break;
    default:
        return true;
    }
    return dossierAccessible(type, s);
}

QString ConfigurationQuorvane::dossierReglagesPerdu(const QString& login)
{
    QMutexLocker verrou(&g_verrou);
    initSiAbsent(false);
    QSettings* utilisateur = fichier(CONFIGURATION_UTILISATEUR);
    const std::unique_ptr<QSettings> s = fichierAbonne(login);
    // Beneath a mount point the system's table names, with nothing mounted
    // on it (a program started while the settings' disk is missing): what
    // is there, if anything, is the disk above's, not the user's settings.
    for (const QString& dossier : {dossierDe(utilisateur), dossierDe(s.get())})
        if (!TableMontages::pointNonMonte(dossier).isEmpty())
            return dossier;
    if (disqueParti(CONFIGURATION_UTILISATEUR, utilisateur))
        return dossierDe(utilisateur);
    if (disqueParti(CONFIGURATION_ABONNE, s.get()))
        return dossierDe(s.get());
    return QString();
}

QString ConfigurationQuorvane::dossierPremiereConnexion(const QString& login)
{
    QMutexLocker verrou(&g_verrou);
    initSiAbsent(false);
    const QString dossier = dossierDe(fichierAbonne(login).get());
    return QFileInfo(dossier).isDir() ? QString() : QDir::cleanPath(QFileInfo(dossier).absoluteFilePath());
}

QString ConfigurationQuorvane::getCheminAbonne(const QString& login)
{
    QMutexLocker verrou(&g_verrou);
    return dossierDe(fichierAbonne(login).get());
}

void ConfigurationQuorvane::initOrdonnancement(const QString& dossier)
{
    QMutexLocker verrou(&g_verrou);
    g_fichiers[CONFIGURATION_ORDONNANCEMENT].reset();
    g_fichiers[CONFIGURATION_ORDONNANCEMENT] = std::make_unique<QSettings>(
        QDir(dossier).filePath(QStringLiteral("config/ConfigurationOrdonnancementQV.ini")), QSettings::IniFormat);
}

QString ConfigurationQuorvane::getParametre(const QString& cle, int type)
{
    QMutexLocker verrou(&g_verrou);
    initSiAbsent(true);
    ordonnancementSiAbsent(type);
    QSettings* s = fichierLu(type);
    if (!s) {
        tracerInconnue("getParametre", type);
        return QString();
    }
    if (const auto gardee = valeurGardee(s, cle))
        return *gardee ? texte(**gardee) : QString();
    return texte(s->value(cle));
}

QString ConfigurationQuorvane::getParametreSousGroupe(const QString& cle, const QString& sousGroupe, int type)
{
    return getParametre(cleSousGroupe(cle, sousGroupe), type);
}

void ConfigurationQuorvane::setParametre(const QString& cle, const QVariant& valeur, int type)
{
    QMutexLocker verrou(&g_verrou);
    initSiAbsent(false);
    ordonnancementSiAbsent(type);
    QSettings* s = fichierModifiable(type);
    if (!s) {
        tracerInconnue("setParametre", type);
        return;
    }
    if (ecrireOuGarder(type, s, cle, valeur))
        s->sync();
}

bool ConfigurationQuorvane::setParametreDurable(const QString& cle, const QVariant& valeur, int type,
                                               bool* synchronise)
{
    QMutexLocker verrou(&g_verrou);
    *synchronise = false;
    initSiAbsent(false);
    ordonnancementSiAbsent(type);
    QSettings* s = fichierModifiable(type);
    if (!s) {
        tracerInconnue("setParametreDurable", type);
        return false;
    }
    // A folder gone is not made again: the setting stays as it was.
    if (!dossierAccessible(type, s)) {
        Trace::tracer(QStringLiteral("ConfigurationQuorvane::setParametreDurable - dossier inaccessible : ")
                      + s->fileName());
        return false;
    }
    // Written by an object of its own: QSettings keeps the first error an
    // object met, an old one too, and this write's must not hide behind it.
    // An access error is the one that leaves the file as it was.
    QSettings ecriture(s->fileName(), QSettings::IniFormat);
    ecriture.setValue(cle, valeur);
    ecriture.sync();
    s->sync();
    if (ecriture.status() == QSettings::AccessError) {
        Trace::tracer(QStringLiteral("ConfigurationQuorvane::setParametreDurable - ecriture impossible : ")
                      + s->fileName());
        return false;
    }
    // QSettings renames its save over the file and syncs the bytes, not the
    // folder's entry.
    *synchronise = rendreDurable(s->fileName());
    if (!*synchronise)
        Trace::tracer(QStringLiteral("ConfigurationQuorvane::setParametreDurable - synchronisation refusee : ")
                      + s->fileName());
    return true;
}

void ConfigurationQuorvane::setParametreSousGroupe(const QString& cle, const QVariant& valeur,
                                                   const QString& sousGroupe, int type)
{
    setParametre(cleSousGroupe(cle, sousGroupe), valeur, type);
}

void ConfigurationQuorvane::deleteParametre(const QString& cle, int type)
{
    QMutexLocker verrou(&g_verrou);
    initSiAbsent(false);
    ordonnancementSiAbsent(type);
    QSettings* s = fichierModifiable(type);
    if (!s) {
        Trace::tracer(QStringLiteral("ConfigurationQuorvane::deleteParametre - Erreur de donnee inconuue Cle ou config = ")
                      + cle + QLatin1Char(',') + QString::number(type));
        return;
    }
    if (ecrireOuGarder(type, s, cle, std::nullopt))
        s->sync();
}

void ConfigurationQuorvane::deleteParametreSousGroupe(const QString& cle, const QString& sousGroupe, int type)
{
    deleteParametre(cleSousGroupe(cle, sousGroupe), type);
}

QStringList ConfigurationQuorvane::getGroupesParametres(const QString& groupe, int type)
{
    QMutexLocker verrou(&g_verrou);
    initSiAbsent(true);
    ordonnancementSiAbsent(type);
    QSettings* s = fichierLu(type);
    if (!s) {
        tracerInconnue("getGroupesParametres", type);
        return QStringList();
    }
    s->beginGroup(groupe);
    const QStringList groupes = s->childGroups();
    s->endGroup();
    return groupes;
}

void ConfigurationQuorvane::getValeursGroupe(const QString& groupe, QStringList& liste, int type)
{
    static const QStringList groupesServeurs = {
        ClesConfiguration::SERVEURS_FRONTAUX_ADRESSE_IP,     ClesConfiguration::SERVEURS_AUTHENTIFICATIONS_ADRESSE_IP,
        ClesConfiguration::SERVEURS_RELEVES_ADRESSE_IP,      ClesConfiguration::SERVEURS_VERIFICATIONS_ADRESSE_IP,
        ClesConfiguration::SERVEURS_ROUTAGES_ADRESSE_IP,     ClesConfiguration::SERVEURS_INSCRIPTIONS_ADRESSE_IP,
        ClesConfiguration::SERVEURS_DEPOTS_ADRESSE_IP,
    };

    QMutexLocker verrou(&g_verrou);
    initSiAbsent(false);
    ordonnancementSiAbsent(type);
    QString nom;
    switch (type) {
    case CONFIGURATION_UTILISATEUR:
        nom = fichier(type)->fileName();
        break;
    case CONFIGURATION_ABONNE:
        nom = abonne()->fileName();
        break;
    case CONFIGURATION_ORDONNANCEMENT:
        nom = fichier(type)->fileName();
        fichier(type)->sync();
        break;
    case CONFIGURATION_SYSTEME:
        if (groupesServeurs.contains(groupe))
            nom = getParametre(ClesConfiguration::SERVEURS_FICHIER_IP, CONFIGURATION_SYSTEME);
        break;
    default:
        break;
    }
    if (nom.isEmpty()) {
        // No file serves this group: an empty list, as reading a missing group would give.
        liste.clear();
        return;
    }

    const QString chemin = QDir(getChemin(type)).absoluteFilePath(nom);
    if (!QFileInfo::exists(chemin)) {
        Trace::tracer(QStringLiteral("Le fichier ") + chemin + QStringLiteral(" n'existe pas !"));
        return;
    }
    QSettings lecture(chemin, QSettings::IniFormat);
    lecture.beginGroup(groupe);
    liste.clear();
    const QStringList cles = lecture.childKeys();
    for (const QString& cle : cles)
        liste.append(texte(lecture.value(cle)));
    lecture.endGroup();
}

QString ConfigurationQuorvane::getChemin(int type)
{
    QMutexLocker verrou(&g_verrou);
    initSiAbsent(false);
    ordonnancementSiAbsent(type);
    switch (type) {
    case CONFIGURATION_UTILISATEUR:
    case CONFIGURATION_SYSTEME:
    case CONFIGURATION_ORDONNANCEMENT:
        return dossierDe(fichier(type));
    case CONFIGURATION_ABONNE:
        return dossierDe(abonne());
    default:
        Trace::tracer(QStringLiteral("ConfigurationQuorvane::getChemin : Type de configuration inconnue !"));
        return QString();
    }
}

QString ConfigurationQuorvane::cleSousGroupe(const QString& cle, const QString& sousGroupe)
{
    if (sousGroupe.isEmpty())
        return cle;
    const QStringList sections = cle.split(QLatin1Char('/'));
    return sections.first() + QLatin1Char('/') + sousGroupe + QLatin1Char('/') + sections.last();
}

void ConfigurationQuorvane::liberer()
{
    QMutexLocker verrou(&g_verrou);
    for (auto& f : g_fichiers)
        f.reset();
    g_etablis = {};
    g_etablisAbonnes.clear();
    g_enAttente.clear();
}
