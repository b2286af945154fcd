/*
 * Drives the update manager from a check to a ready install. A check downloads the manifest, and
 * onTelechargementXmlTermine then loads it. When the version matches the earlier state file, it
 * merges that file's options and done actions, then either reaches ready or starts the file
 * downloads. Each file download reports through onUnTelechargementTermine; when the last running
 * one ends outside a start loop, evaluerTelechargements performs the ready actions, saves the
 * state and sets the final status. Public entry points run their work through sansException, so a
 * raised error becomes a status rather than leaving a slot.
 */
#include "services/MiseAJour.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsTexte.h"
#include "outils/Trace.h"
#include "services/MajAction.h"
#include "services/MajTelechargement.h"
#include "services/Telechargement.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace
{
// Option key whose presence marks the update as refused; refuserMiseAJour stores the refusal time
// as its value.
const QString NE_PLUS_PROPOSER = QStringLiteral("NePlusProposer");

// Runs f; 0, or the code of the error it raised (freed here).
template <typename F>
int sansException(F&& f)
{
    try {
        f();
        return 0;
    } catch (ExceptionsQuorvane* e) {
        const int code = e->getCode();
        delete e;
        return code != 0 ? code : CodeErreur::CRITIQUE;
    } catch (const std::exception& e) {
        Trace::tracer(QStringLiteral("Mise à jour, erreur : ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
    }
    return CodeErreur::CRITIQUE;
}

// Counts the end-of-download slots on the stack.
class GardeFin
{
public:
    explicit GardeFin(int& profondeur)
        : m_profondeur(profondeur)
    {
        ++m_profondeur;
    }
    // Decremented on every exit, early returns and exceptions included, so the depth always
    // returns to its earlier value.
    ~GardeFin() { --m_profondeur; }
    GardeFin(const GardeFin&) = delete;
    GardeFin& operator=(const GardeFin&) = delete;

private:
    int& m_profondeur;
};
} // namespace

MiseAJour::MiseAJour(const QString& repertoire, const QString& versionCourante)
    : m_repertoire(repertoire)
    , m_versionCourante(versionCourante)
{
    initialiserVariables();
    // The variables come first because the state file path is derived from %maj%, giving
    // <repertoire>/maj/maj.xml.
    m_cheminXml = QDir(m_variables.value(QStringLiteral("%maj%"))).absoluteFilePath(QStringLiteral("maj.xml"));
}

MiseAJour::~MiseAJour()
{
    // Every transfer is asked to stop before the first wait, so that they
    // all end together.
    if (m_telechargementXml)
        m_telechargementXml->abandonner();
    viderListes();
    // When the destructor runs inside an end slot, the manifest download may be the object
    // emitting, so it is freed from the event loop; otherwise the unique_ptr deletes it.
    if (m_telechargementXml && m_profondeurFin > 0)
        m_telechargementXml.release()->deleteLater();
}

void MiseAJour::viderListes()
{
    m_telechargementsEnCours.clear();
    qDeleteAll(std::exchange(m_actions, {}));
    // Every download is asked to abandon before any is deleted, and each is disconnected so a late
    // termine or progression no longer reaches this object. Inside an end slot (depth above 0),
    // deletion is deferred because the emitting object may still be on the stack.
    const QList<MajTelechargement*> anciens = std::exchange(m_telechargements, {});
    for (MajTelechargement* telechargement : anciens)
        telechargement->getTelechargement()->abandonner();
    for (MajTelechargement* telechargement : anciens) {
        disconnect(telechargement, nullptr, this, nullptr);
        if (m_profondeurFin > 0)
            telechargement->deleteLater();
        else
            delete telechargement;
    }
}

void MiseAJour::setUrl(const QString& url)
{
    m_url = url;
}

QString MiseAJour::getUrl() const
{
    return m_url;
}

int MiseAJour::getStatut() const
{
    return m_statut;
}

QString MiseAJour::getVersion() const
{
    return m_version;
}

QString MiseAJour::getMessage() const
{
    return m_message;
}

QString MiseAJour::getCheminXml() const
{
    return m_cheminXml;
}

const QMap<QString, QString>& MiseAJour::getOptions() const
{
    return m_options;
}

const QList<MajTelechargement*>& MiseAJour::getTelechargements() const
{
    return m_telechargements;
}

const QList<MajAction*>& MiseAJour::getActions() const
{
    return m_actions;
}

const VariablesMiseAJour& MiseAJour::getVariables() const
{
    return m_variables;
}

bool MiseAJour::estRefusee() const
{
    return m_options.contains(NE_PLUS_PROPOSER);
}

// True for an empty list, so a manifest listing no files counts as fully downloaded.
bool MiseAJour::telechargementsTermines() const
{
    for (const MajTelechargement* telechargement : m_telechargements) {
        if (!telechargement->estTelecharge())
            return false;
    }
    return true;
}

// verifier may remove a file's mark, so this walk can change state; it stops at the first file
// that fails and leaves the later ones unchecked.
bool MiseAJour::telechargementsVerifies()
{
    for (MajTelechargement* telechargement : std::as_const(m_telechargements)) {
        if (!telechargement->verifier())
            return false;
    }
    return true;
}

bool MiseAJour::estAInstaller() const
{
    // Installable only when the update is not older than the running version, every file is
    // marked, and at least one action applies; an empty action list gives false.
    if (comparerVersions(m_version, m_versionCourante) < 0 || !telechargementsTermines())
        return false;
    for (const MajAction* action : m_actions) {
        if (action->estApplicable())
            return true;
    }
    return false;
}

int MiseAJour::statutFinal() const
{
    return estAInstaller() ? MAJ_PRETE : MAJ_A_JOUR;
}

void MiseAJour::reinitialiser()
{
    // The URL, the variables and the state file path are kept so a new check can follow;
    // setStatut(0) emits only if the status was not already 0.
    viderListes();
    m_options.clear();
    m_version.clear();
    m_message.clear();
    setStatut(MAJ_RIEN_CHARGE);
}

void MiseAJour::arreter()
{
    // Every transfer is asked to stop before the first wait, so that they
    // all end together.
    if (m_telechargementXml)
        m_telechargementXml->abandonner();
    for (MajTelechargement* telechargement : std::as_const(m_telechargementsEnCours))
        telechargement->getTelechargement()->abandonner();
    if (m_telechargementXml) {
        m_telechargementXml->arreter();
        // A start that failed reports from the event loop: not any more.
        disconnect(m_telechargementXml.get(), nullptr, this, nullptr);
    }
    for (MajTelechargement* telechargement : std::as_const(m_telechargementsEnCours))
        telechargement->getTelechargement()->arreter();
    // The running list is emptied before reinitialiser, so viderListes does not abandon these
    // transfers a second time.
    m_telechargementsEnCours.clear();
    reinitialiser();
}

void MiseAJour::charger(const QString& chemin)
{
    // An older version gives A_JOUR, the first file that fails to verify gives DISPONIBLE, and if
    // all verify PRETE is asked, which setStatut turns into 7 or 4 after the ready actions. Any
    // error raised, an unreadable file included, ends in ECHEC.
    const int code = sansException([&]() {
        reinitialiser();
        chargerXml(chemin);
        if (comparerVersions(m_version, m_versionCourante) < 0) {
            setStatut(MAJ_A_JOUR);
            return;
        }
        for (MajTelechargement* telechargement : std::as_const(m_telechargements)) {
            if (!telechargement->verifier()) {
                setStatut(MAJ_DISPONIBLE);
                return;
            }
        }
        setStatut(MAJ_PRETE);
    });
    if (code != 0)
        setStatut(MAJ_ECHEC);
}

void MiseAJour::faireActions(int moment)
{
    // What was done before a failing action is recorded all the same, so that
    // it is not done twice.
    try {
        for (MajAction* action : std::as_const(m_actions)) {
            if (action->estAFaire(moment))
                action->faire();
        }
    } catch (...) {
        sauverXml();
        throw;
    }
    sauverXml();
}

// Unlike faireActions, this saves only when an action throws; its callers save afterwards
// themselves.
void MiseAJour::faireActionsPretes()
{
    try {
        for (MajAction* action : std::as_const(m_actions)) {
            if (action->estAFaire(MOMENT_PRETE))
                action->faire();
        }
    } catch (...) {
        sauverXml();
        throw;
    }
}

void MiseAJour::setStatut(int statut)
{
    // The equality test comes before PRETE is resolved, so asking for PRETE while already PRETE
    // does nothing.
    if (statut == m_statut)
        return;
    // Asking for PRETE runs the ready actions, saves, and replaces 7 with statutFinal, so the
    // stored status may end as 4. An action that throws leaves m_statut unchanged and emits no
    // signal.
    if (statut == MAJ_PRETE) {
        faireActionsPretes();
        sauverXml();
        statut = statutFinal();
    }
    m_statut = statut;
    Q_EMIT statutModifie();
}

void MiseAJour::echouer(const QString& contexte, int code)
{
    Trace::tracer(QStringLiteral("Mise à jour, %1 en échec (code %2)").arg(contexte).arg(code));
    setStatut(MAJ_ECHEC);
}

void MiseAJour::evaluerTelechargements()
{
    // Runs when no download is left running, so an unmarked file means one ended without being
    // verified.
    if (!telechargementsTermines()) {
        setStatut(MAJ_ECHEC);
        return;
    }
    if (m_statut == MAJ_PRETE)
        return;
    faireActionsPretes();
    sauverXml();
    // Emitted even when the status stays the same: the evaluation ran.
    m_statut = statutFinal();
    Q_EMIT statutModifie();
}

void MiseAJour::demarrerTelechargements()
{
    // A download may end while it is being started (a local copy, a file
    // already in place): the evaluation waits until every one is started.
    m_demarrageEnCours = true;
    // The loop runs over a copy, so it is not disturbed if the list changes during a lancer call.
    const QList<MajTelechargement*> telechargements = m_telechargements;
    for (MajTelechargement* telechargement : telechargements) {
        // Files already running, or already verified, are skipped; UniqueConnection keeps a second
        // start from connecting the slots twice.
        if (m_telechargementsEnCours.contains(telechargement) || telechargement->verifier())
            continue;
        m_telechargementsEnCours.append(telechargement);
        connect(telechargement, &MajTelechargement::termine, this, &MiseAJour::onUnTelechargementTermine,
                Qt::UniqueConnection);
        connect(telechargement, &MajTelechargement::progression, this, &MiseAJour::onUnProgressionTelechargement,
                Qt::UniqueConnection);
        telechargement->lancer();
    }
    m_demarrageEnCours = false;
    // When nothing needed starting, or every start ended at once, no end slot has evaluated, so
    // the evaluation runs here.
    if (m_telechargementsEnCours.isEmpty())
        evaluerTelechargements();
}

void MiseAJour::verifierMiseAJourDispo()
{
    // Ignored while a search or a download is under way, and when no URL has been set.
    if (m_statut == MAJ_RECHERCHE || m_statut == MAJ_TELECHARGEMENT || m_url.isEmpty())
        return;
    const int code = sansException([&]() {
        reinitialiser();
        setStatut(MAJ_RECHERCHE);
        // The earlier manifest download is dropped; inside an end slot it may be the object
        // emitting, so its deletion is deferred.
        if (m_telechargementXml) {
            if (m_profondeurFin > 0)
                m_telechargementXml.release()->deleteLater();
            else
                m_telechargementXml.reset();
        }
        const QString fichier = QDir(m_repertoire).absoluteFilePath(QStringLiteral("maj.xml"));
        m_telechargementXml = std::make_unique<Telechargement>(m_url, fichier, QString());
        connect(m_telechargementXml.get(), &Telechargement::termine, this, &MiseAJour::onTelechargementXmlTermine);
        QFile::remove(fichier);
        m_telechargementXml->lancer();
    });
    if (code != 0) {
        Trace::tracer(QStringLiteral("Mise à jour, recherche impossible (code %1)").arg(code));
        // A failure while setting up the search is reported as an unreadable manifest, not as
        // ECHEC.
        setStatut(MAJ_MANIFESTE_ILLISIBLE);
    }
}

void MiseAJour::lancerTelechargements()
{
    const int code = sansException([&]() {
        setStatut(MAJ_TELECHARGEMENT);
        // With no files to fetch, PRETE is asked at once, and setStatut resolves it to 7 or 4.
        if (m_telechargements.isEmpty()) {
            setStatut(MAJ_PRETE);
            return;
        }
        demarrerTelechargements();
    });
    if (code != 0)
        echouer(QStringLiteral("téléchargement"), code);
}

void MiseAJour::refuserMiseAJour(bool refuser)
{
    // The state is saved at once, so the refusal is read back with the options on the next load.
    if (refuser)
        m_options.insert(NE_PLUS_PROPOSER, texteDateMiseAJour(QDateTime::currentDateTime()));
    else
        m_options.remove(NE_PLUS_PROPOSER);
    sauverXml();
}

void MiseAJour::onProgressionTelechargementXml(Telechargement*, qint64, qint64)
{
}

void MiseAJour::onUnProgressionTelechargement(MajTelechargement*, qint64, qint64)
{
}

void MiseAJour::onTelechargementXmlTermine(Telechargement* telechargement)
{
    // Signals from any download other than the current manifest one, such as a dropped earlier
    // check, are ignored.
    if (!telechargement || telechargement != m_telechargementXml.get())
        return;
    GardeFin garde(m_profondeurFin);
    if (sansException([&]() { chargerXml(telechargement->getDestination()); }) != 0) {
        setStatut(MAJ_MANIFESTE_ILLISIBLE);
        return;
    }

    std::unique_ptr<MiseAJour> precedent;
    if (QFileInfo::exists(m_cheminXml)) {
        // The earlier state file is read into a throwaway manager; if it cannot be read, the merge
        // is skipped rather than failing the check.
        precedent = std::make_unique<MiseAJour>(m_repertoire, m_versionCourante);
        if (sansException([&]() { precedent->chargerXml(QString()); }) != 0)
            precedent.reset();
    }

    if (comparerVersions(m_version, m_versionCourante) < 0) {
        setStatut(MAJ_A_JOUR);
        return;
    }

    // Same version only: options other than source, which sauverXml rewrites from m_url, are
    // carried over. Each done action marks its identical new action as done with the old value, so
    // completed steps are not repeated.
    if (precedent && precedent->m_version == m_version) {
        for (auto it = precedent->m_options.cbegin(); it != precedent->m_options.cend(); ++it) {
            if (it.key() != QLatin1String("source"))
                m_options.insert(it.key(), it.value());
        }
        for (const MajAction* ancienne : std::as_const(precedent->m_actions)) {
            if (!ancienne->estFaite())
                continue;
            for (MajAction* nouvelle : std::as_const(m_actions)) {
                if (nouvelle->estIdentique(ancienne)) {
                    nouvelle->setFaite(true, ancienne->getFaite());
                    break;
                }
            }
        }
    }
    precedent.reset();

    const int code = sansException([&]() {
        // When every file is already marked, PRETE is asked; otherwise the status passes through
        // DISPONIBLE, then TELECHARGEMENT, emitting each time, before the downloads start.
        if (telechargementsTermines()) {
            setStatut(MAJ_PRETE);
        } else {
            setStatut(MAJ_DISPONIBLE);
            setStatut(MAJ_TELECHARGEMENT);
            demarrerTelechargements();
        }
    });
    if (code != 0)
        echouer(QStringLiteral("évaluation"), code);
    // Saved even after an evaluation failure, so the merged options and done marks are kept.
    sauverXml();
}

void MiseAJour::onUnTelechargementTermine(MajTelechargement* telechargement)
{
    GardeFin garde(m_profondeurFin);
    // A download not in the running list, either already counted or cleared by arreter, is
    // ignored.
    if (!m_telechargementsEnCours.removeAll(telechargement))
        return;
    // While demarrerTelechargements is still looping, the evaluation is left to it; otherwise only
    // the last running download triggers it.
    if (m_demarrageEnCours || !m_telechargementsEnCours.isEmpty())
        return;
    const int code = sansException([&]() { evaluerTelechargements(); });
    if (code != 0)
        echouer(QStringLiteral("évaluation"), code);
}
