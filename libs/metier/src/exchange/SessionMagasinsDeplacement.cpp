#include "exchange/SessionInterne.h"
#include "exchange/SuppressionFichiers.h"
#include "exchange/Batch.h"
#include "exchange/CauseEcriture.h"
#include "exchange/JournalDepots.h"
#include "outils/CopiesDurables.h"

#include <QReadLocker>
#include <QVarLengthArray>
#include <QWriteLocker>

#include <cerrno>

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// Files carried from one save folder to another
// ---------------------------------------------------------------------------

namespace deplacement_sauvegarde
{
// The sessions whose save folder the current thread holds (a write into it,
// the following of a move, the move's own switch): a write nested there
// neither follows a move nor takes the passage again, which would wait for
// itself.
thread_local QVarLengthArray<const Session*, 2> t_sauvegardesTenues;

class TenueSauvegarde
{
public:
    explicit TenueSauvegarde(const Session* session) { t_sauvegardesTenues.append(session); }
    ~TenueSauvegarde() { t_sauvegardesTenues.removeLast(); }
    TenueSauvegarde(const TenueSauvegarde&) = delete;
    TenueSauvegarde& operator=(const TenueSauvegarde&) = delete;

    static bool parCeFil(const Session* session) { return t_sauvegardesTenues.contains(session); }
};

// A file of the old save folder given a name in the new one.
struct Portee
{
    QString source;
    QString cible;
    // The source as it was when carried (its open file, before anything was
    // done to it): what the session may know it as.
    EmpreinteMagasin lue;
    // ... and as carrying it left it: a link moves its change time.
    EmpreinteMagasin laissee;
    // The new name is a second name of the very file; else a copy.
    bool lien = false;

    // Whether the original may go: it is still the file carried, and what it
    // holds is in the new folder. A link's file may have been written in
    // place since (another program's sending marks its batch there): its new
    // name holds that too, unless that name was replaced meanwhile.
    bool originalRetirable() const
    {
        const EmpreinteMagasin maintenant = EmpreinteMagasin::relever(source);
        if (!lien)
            return maintenant.memeMagasin(laissee);
        return maintenant.memeFichier(laissee)
               && (maintenant.memeContenu(laissee) || EmpreinteMagasin::relever(cible).memeFichier(laissee));
    }
};

// `source` gets the new name `cible`: linked where the file system allows it
// (nothing copied, nothing that a power cut could leave empty), copied with
// its bytes synced elsewhere: at once, or with `copies` when they sync
// (CopiesDurables::synchroniser). The new name's folder is the caller's to
// sync. Nothing when neither could be made (the name taken, the source gone).
std::optional<Portee> porter(const QString& source, const QString& cible, CopiesDurables* copies = nullptr)
{
    QFile entree;
    if (!ouvrirFichierOrdinaire(entree, source))
        return std::nullopt;
    Portee portee{source, cible, EmpreinteMagasin::releverDescripteur(int(entree.handle())), {}, false};
    portee.lien = lierFichier(entree, cible);
    if (!portee.lien && !(copies ? copies->copier(entree, cible) : copierFichierOuvert(entree, cible, true)))
        return std::nullopt;
    portee.laissee = portee.lien ? EmpreinteMagasin::releverDescripteur(int(entree.handle())) : portee.lue;
    return portee;
}

// Whether `un` and `autre` hold the same bytes, with what each file was
// when read.
bool memesOctets(const QString& un, const QString& autre, EmpreinteMagasin& etatUn, EmpreinteMagasin& etatAutre)
{
    QFile premier;
    QFile second;
    if (!ouvrirFichierOrdinaire(premier, un) || !ouvrirFichierOrdinaire(second, autre)
        || premier.size() != second.size())
        return false;
    etatUn = EmpreinteMagasin::releverDescripteur(int(premier.handle()));
    etatAutre = EmpreinteMagasin::releverDescripteur(int(second.handle()));
    for (;;) {
        const QByteArray bloc = premier.read(qint64(1) << 20);
        if (bloc != second.read(qint64(1) << 20))
            return false;
        if (bloc.isEmpty())
            return premier.error() == QFileDevice::NoError && second.error() == QFileDevice::NoError;
    }
}

// What became of a file of the old save folder carried to the new one.
struct Emport
{
    // Where its bytes are in the new folder: under its own name, or beside
    // it (a version kept); empty when nothing could be carried, and it stays.
    QString place;
    bool aCote = false;
    // The new folder's file as carried, or found holding the same bytes.
    EmpreinteMagasin ecrite;
    // It left the old folder, being still the file carried.
    bool retire = false;
};

// `source` goes to `cible`, in the new folder: under that name where nothing
// is there, nowhere where the very same bytes already are, beside it (a
// version kept) otherwise. Its bytes and their name are on the disk before
// it leaves the old folder, and it leaves only while it is still the file
// carried, the check a store's save makes: a program still open on the old
// folder may have written that name again since.
Emport emporter(const QString& source, const QString& cible)
{
    Emport emport;
    creerDossierDurable(QFileInfo(cible).absolutePath());
    const EmpreinteMagasin place = EmpreinteMagasin::relever(cible);
    std::optional<Portee> portee;
    if (place.nature() == EmpreinteMagasin::Fichier) {
        EmpreinteMagasin lue;
        EmpreinteMagasin trouvee;
        // Another program's file: its bytes on the disk before the source goes.
        if (memesOctets(source, cible, lue, trouvee) && synchroniserFichier(cible)) {
            emport.place = cible;
            emport.ecrite = trouvee;
            portee = Portee{source, cible, lue, lue, false};
        }
    } else if (place.nature() == EmpreinteMagasin::Absent) {
        // A new file only: one made there meanwhile is not replaced.
        portee = porter(source, cible);
        if (portee)
            emport.place = cible;
    }
    if (emport.place.isEmpty()) {
        const QString version = nomVersionGardeeLibre(cible);
        portee = porter(source, version);
        if (portee) {
            emport.place = version;
            emport.aCote = true;
        }
    }
    if (!portee)
        return emport;
    if (emport.ecrite.nature() == EmpreinteMagasin::Absent)
        emport.ecrite = EmpreinteMagasin::relever(emport.place);
    if (synchroniserDossier(QFileInfo(emport.place).absolutePath()) && portee->originalRetirable())
        emport.retire = QFile::remove(source);
    // A name taken from a linked file moves its change time, nothing else.
    const EmpreinteMagasin maintenant = EmpreinteMagasin::relever(emport.place);
    if (maintenant.memeContenu(emport.ecrite))
        emport.ecrite = maintenant;
    return emport;
}

// A file of the old folder that is not, or no longer, the one the move
// carried: another program wrote it there meanwhile. It goes to `cible` as
// emporter says, written again during that too, once more; what is kept
// beside, or left where it is, is told through `noter` (store, version).
void emporterFichierEtranger(const QString& source, const QString& cible,
                             const std::function<void(const QString&, const QString&)>& noter)
{
    for (int passe = 0; passe < 3; ++passe) {
        const Emport emport = emporter(source, cible);
        if (emport.place.isEmpty())
            break;
        if (emport.aCote)
            noter(cible, emport.place);
        if (emport.retire || EmpreinteMagasin::relever(source).nature() == EmpreinteMagasin::Absent)
            return;
    }
    Trace::tracer(QStringLiteral("Session - fichier de l'ancien repertoire de sauvegarde laisse en place : ") + source);
    noter(cible, source);
}
} // namespace deplacement_sauvegarde

using namespace deplacement_sauvegarde;

void Session::emporterFichierPropre(const QString& source, const QString& cible)
{
    bool propre = true;
    for (int passe = 0; passe < 3; ++passe) {
        const Emport emport = emporter(source, cible);
        if (emport.place.isEmpty())
            break;
        if (!propre) {
            if (emport.aCote)
                noterVersionGardee(cible, emport.place);
        } else if (emport.aCote) {
            // Another program's file holds the name: this session's beside it.
            noterSauvegarde(cible, emport.place, emport.ecrite);
        } else {
            marquerMagasinConnu(cible, emport.ecrite);
        }
        if (emport.retire || EmpreinteMagasin::relever(source).nature() == EmpreinteMagasin::Absent)
            return;
        // Written again since the copy: no longer this session's file.
        propre = false;
    }
    // Left where it is, and named where the next login looks.
    noterVersionGardee(cible, source);
}

void Session::ecrireDansSauvegarde(const std::function<void()>& ecriture)
{
    if (TenueSauvegarde::parCeFil(this)) {
        ecriture();
        return;
    }
    suivreDeplacementSauvegarde();
    QReadLocker passage(&m_passageSauvegarde);
    const TenueSauvegarde tenue(this);
    ecriture();
}

// ---------------------------------------------------------------------------
// Moving the save folder with every store it holds
// ---------------------------------------------------------------------------

// A move's plan, and what it did so far. The files carried keep the order
// they were carried in: the stores first, then the received letters.
struct Session::Deplacement
{
    QString ancien;
    QString nouveau;
    QString ancienReleve;
    QString nouveauReleve;
    bool releveExiste = false;
    // The new pickup folder is the move's own: undone, it goes.
    bool releveCree = false;
    // The stores of the old folder, the old journal of the deposits among
    // them (moved as it is, never carried as another program's store).
    QStringList magasins;
    QList<Portee> portees;
    qsizetype nombreMagasins = 0;
    LectureReceptions lecture;
    bool echec = false;
    bool arrete = false;
    // Why it failed, in the user's words, taken where it failed.
    QString raison;
};

// The names of the stores a save folder holds, the deposits' journal aside.
static const QStringList& nomsMagasins()
{
    static const QStringList noms{NOM_CONTACTS, NOM_PREPARATIONS, Batch::FICHIER};
    return noms;
}

// The move refused: the files in its way named, and why, in the first
// parameter, which the error's box shows.
[[noreturn]] static void refuserDeplacement(int code, QStringList chemins, const QString& raison,
                                            const QString& detail)
{
    chemins.sort();
    QStringList lignes;
    for (const QString& chemin : std::as_const(chemins))
        lignes << QDir::toNativeSeparators(chemin).toHtmlEscaped();
    lever(code, {lignes.join(QStringLiteral("<br>")) + QStringLiteral("<br><br>") + raison,
                 QStringLiteral("Session::deplacerSauvegarde"), detail});
}

// What in `dossier` holds a store of the session's (contacts, preparations,
// mass sending, received letters): a move there would write over it, or
// hide it from this session while the next login read it instead.
QStringList Session::magasinsPresents(const QString& dossier)
{
    QStringList presents;
    for (const QString& nom : nomsMagasins() + QStringList{JournalDepots::NOM}) {
        const QFileInfo info(dossier + QLatin1Char('/') + nom);
        if (info.exists() || info.isSymLink())
            presents << info.absoluteFilePath();
    }
    const QFileInfo releve(dossier + QLatin1Char('/') + parametreSysteme(ENVELOPPES_PATH_RELEVE));
    // A link is no folder of the program's own: letters copied there
    // would land wherever it leads.
    if (releve.isSymLink() || (releve.exists() && !estDossierListable(releve.absoluteFilePath()))) {
        presents << releve.absoluteFilePath();
    } else if (releve.exists()) {
        for (const QFileInfo& entree : listerEnveloppes(releve.absoluteFilePath()))
            presents << entree.absoluteFilePath();
    }
    return presents;
}

void Session::refuserDeplacementImpossible(const QString& nouveau)
{
    refuserSiListesRetenues(QStringLiteral("Session::deplacerSauvegarde"));
    // A sending signs and saves from the stores, and a letter signed or
    // refused writes into the pickup folder: none may find the folder moved
    // half-way.
    bool enCours = isRunning();
    for (int i = 0; i < m_receptions->rowCount() && !enCours; ++i) {
        const Operation* operation = m_receptions->getOperation(i);
        enCours = operation && operation->isRunning();
    }
    if (enCours)
        lever(CodeErreur::SERVICE_OPERATION_EN_COURS,
              {QStringLiteral("Session::deplacerSauvegarde"), QStringLiteral("envoi ou releve en cours")});
    // A store the session has not read whole stays where it is: moved, the
    // original would be deleted and the copy left to the next save. The
    // pickup folder stays where it cannot be listed (its letters would be
    // left behind); one made or filled since the login, by a pickup of
    // this session's or another program's, moves with everything it holds:
    // the move lists it, and reads every letter back from the new folder.
    QStringList illisibles = m_magasins.illisibles();
    for (const QString& chemin : {cheminContacts(), cheminPreparations()}) {
        const QString absolu = QFileInfo(chemin).absoluteFilePath();
        if (!illisibles.contains(absolu) && !peutEcrireMagasin(absolu))
            illisibles << absolu;
    }
    const QFileInfo releve(getRepertoireReleve());
    const QString dossierReleve = releve.absoluteFilePath();
    if (!illisibles.contains(dossierReleve) && (releve.exists() || releve.isSymLink())
        && !estDossierListable(dossierReleve))
        illisibles << dossierReleve;
    if (!illisibles.isEmpty()) {
        // A folder is no file: the pickup folder has words of its own.
        const bool releveIllisible = illisibles.removeAll(dossierReleve) > 0;
        QStringList raisons;
        if (illisibles.size() == 1)
            raisons << QStringLiteral("Ce fichier de vos données locales n'a pas pu être lu en entier : le répertoire de "
                                      "sauvegarde n'a pas été déplacé, pour ne pas le laisser derrière.");
        else if (illisibles.size() > 1)
            raisons << QStringLiteral("Ces fichiers de vos données locales n'ont pas pu être lus en entier : le "
                                      "répertoire de sauvegarde n'a pas été déplacé, pour ne pas les laisser derrière.");
        if (releveIllisible) {
            raisons << QStringLiteral("Le dossier de vos courriers reçus n'a pas pu être lu : le répertoire de "
                                      "sauvegarde n'a pas été déplacé, pour ne pas laisser derrière les courriers "
                                      "qu'il contient.");
            illisibles << dossierReleve;
        }
        refuserDeplacement(CodeErreur::FICHIER_LIRE, illisibles, raisons.join(QStringLiteral("<br>")),
                           QStringLiteral("magasin non lu en entier"));
    }
    // Whatever the folder in use holds, a store already in the new folder
    // would be written over by the copy, or, where the folder in use has
    // none, read at the next login in place of this session's.
    const QStringList presents = magasinsPresents(nouveau);
    if (!presents.isEmpty())
        refuserDeplacement(
            CodeErreur::FICHIER_ECRIRE, presents,
            presents.size() == 1
                ? QStringLiteral("Le répertoire choisi contient déjà ce fichier de données locales : le répertoire de "
                                 "sauvegarde n'a pas été déplacé, pour ne pas le remplacer ni le masquer.")
                : QStringLiteral("Le répertoire choisi contient déjà ces fichiers de données locales : le répertoire "
                                 "de sauvegarde n'a pas été déplacé, pour ne pas les remplacer ni les masquer."),
            QStringLiteral("magasin deja present dans le nouveau repertoire"));
}

// Read once the preparations are saved: that save follows a move another
// program made meanwhile.
Session::Deplacement Session::planifierDeplacement(const QString& nouveau)
{
    Deplacement deplacement;
    deplacement.ancien = getEmplacementSauvegarde();
    deplacement.nouveau = nouveau;
    deplacement.ancienReleve = getRepertoireReleve();
    // The pickup folder keeps the name "Enveloppes/Path_Releve" gives it:
    // that folder, and no other, is the one made.
    deplacement.nouveauReleve = nouveau + QLatin1Char('/') + parametreSysteme(ENVELOPPES_PATH_RELEVE);
    deplacement.releveExiste = QFileInfo(deplacement.ancienReleve).isDir();
    deplacement.releveCree = deplacement.releveExiste && !QFileInfo::exists(deplacement.nouveauReleve);
    for (const QString& nom : nomsMagasins() + QStringList{JournalDepots::NOM}) {
        const QFileInfo source(deplacement.ancien + QLatin1Char('/') + nom);
        if (source.exists() || source.isSymLink())
            deplacement.magasins << source.absoluteFilePath();
    }
    return deplacement;
}

// Every file of the old folder gets its name in the new one (porter: a link,
// or a copy), then the copies' bytes are synced, all together, then the new
// folders: from there on a power cut finds the new folder whole. The
// originals are not touched. Nothing of the session either: the caller's
// worker runs it (ten thousand letters take a while to copy across file
// systems). A stop cuts it between files.
void Session::porterFichiers(Deplacement& d)
{
    CopiesDurables copies;
    const auto porterUn = [&d, &copies](const QString& source, const QString& cible) {
        errno = 0;
        if (const std::optional<Portee> portee = porter(source, cible, &copies)) {
            d.portees.append(*portee);
            return;
        }
        const int erreur = errno;
        d.echec = true;
        // Gone meanwhile (another program's move, a deletion): nothing of
        // the new folder's to blame.
        if (EmpreinteMagasin::relever(source).nature() == EmpreinteMagasin::Fichier)
            d.raison = causeEcriture(QFileInfo(cible).absolutePath(), d.nouveau, QFileInfo(source).size(), erreur);
        else
            d.raison = QStringLiteral("le fichier %1 n'a pas pu être lu").arg(QDir::toNativeSeparators(source));
    };
    for (const QString& source : std::as_const(d.magasins)) {
        if (!d.echec)
            porterUn(source, d.nouveau + QLatin1Char('/') + QFileInfo(source).fileName());
    }
    d.nombreMagasins = d.portees.size();
    if (d.releveExiste && !d.echec) {
        errno = 0;
        if (!QDir().mkpath(d.nouveauReleve)) {
            d.echec = true;
            d.raison = causeEcriture(d.nouveauReleve, d.nouveau, 0, errno);
        }
        // What a deletion cut by a stop left goes now, not along: its
        // journal stays behind in the old folder.
        SuppressionFichiers::reprendre(d.ancienReleve);
        const QSet<QString> supprimees = SuppressionFichiers::enAttente(d.ancienReleve);
        for (const QFileInfo& info : listerEnveloppes(d.ancienReleve)) {
            if (d.echec || (d.arrete = Interruption::courantEstInterrompue()))
                break;
            if (!supprimees.contains(info.absoluteFilePath()))
                porterUn(info.absoluteFilePath(), d.nouveauReleve + QLatin1Char('/') + info.fileName());
        }
    }
    if (d.echec || d.arrete)
        return;
    errno = 0;
    if (!copies.synchroniser()) {
        Trace::tracer(QStringLiteral("Session::deplacerSauvegarde - synchronisation d'une copie refusee"));
        d.echec = true;
        d.raison = causeEcriture(d.nouveau, d.nouveau, 0, errno);
        return;
    }
    // The new names, the new pickup folder's in the new folder, and the new
    // folder's own in its parent (made by the file dialog, it may not be on
    // the disk yet).
    QString raison;
    QString refuse;
    for (const QString& dossier : {d.releveExiste ? d.nouveauReleve : QString(), d.nouveau,
                                   QFileInfo(d.nouveau).absolutePath()})
        if (!dossier.isEmpty() && !synchroniserDossier(dossier, &raison) && refuse.isEmpty())
            refuse = dossier;
    if (!refuse.isEmpty()) {
        Trace::tracer(QStringLiteral("Session::deplacerSauvegarde - synchronisation du nouveau repertoire refusee"));
        d.echec = true;
        d.raison = causeNonConfirme(refuse, raison);
    }
}

// The new names go; the originals were never touched, but for a link's
// change time, which the session's marks follow.
void Session::defaireDeplacement(const Deplacement& d)
{
    // The program's stop cuts the undoing too: what was carried stays in the
    // new folder, the folder in use keeping everything.
    for (const Portee& portee : std::as_const(d.portees)) {
        if (Interruption::processusArrete())
            return;
        QFile::remove(portee.cible);
        if (portee.lien)
            m_magasins.garderMarqueApresLien(portee.source, portee.lue);
    }
    if (d.releveCree)
        QDir().rmdir(d.nouveauReleve);
}

// The copy of a store holds what this session knew of its source when the
// very file it read or wrote was carried: one it may save over. Not one
// another program wrote meanwhile, nor one never read (a mass sending not
// resumed), which it reads first, as there.
void Session::adopterMagasinsPortes(const Deplacement& d)
{
    for (qsizetype i = 0; i < d.nombreMagasins; ++i) {
        const Portee& portee = d.portees.at(i);
        const std::optional<EmpreinteMagasin> connue = empreinteFichierConnu(portee.source);
        if (connue && connue->memeMagasin(portee.lue)) {
            marquerMagasinConnu(portee.cible);
            m_magasins.retenirEcriture(portee.cible, m_magasins.condensatConnu(portee.source));
        }
    }
    // A store the folder in use did not hold is known absent in the new one:
    // one another program makes there is kept, this session's beside it.
    for (const QString& nom : nomsMagasins()) {
        const QString cible = d.nouveau + QLatin1Char('/') + nom;
        const bool portee = std::any_of(d.portees.cbegin(), d.portees.cbegin() + d.nombreMagasins,
                                        [&cible](const Portee& p) { return p.cible == cible; });
        if (!portee)
            marquerMagasinConnu(cible, EmpreinteMagasin());
    }
}

bool Session::reprendreSauvegarde(const QString& dossier)
{
    if (dossier.isEmpty())
        return false;
    // No save behind an action writes meanwhile: the next one writes there.
    const auto suspension = suspendreEnregistrements();
    if (!creerDossierDurable(dossier) && !QFileInfo(dossier).isDir())
        return false;
    const QString ancien = QFileInfo(cheminContacts()).absolutePath();
    const QString nouveau = QDir::cleanPath(QFileInfo(dossier).absoluteFilePath());
    bool surLeDisque = false;
    if (!basculerEmplacement(nouveau, &surLeDisque))
        return false;
    // The user took the stores' files away: none is another program's act.
    // Where a store is absent, the session's own is written whole; where
    // one is (the folder renamed, or one of the user's), it is merged with
    // the session's as another program's would be.
    const QHash<QString, EmpreinteMagasin> connus = m_magasins.emporter(ancien, nouveau);
    for (auto it = connus.cbegin(); it != connus.cend(); ++it) {
        const QString cible = nouveau + it.key().mid(ancien.size());
        if (EmpreinteMagasin::relever(cible).nature() == EmpreinteMagasin::Absent)
            marquerMagasinConnu(cible);
        else
            marquerMagasinConnu(cible, it.value());
    }
    // The letters read from their files read them there from now on (the
    // folder renamed holds them).
    if (nouveau != ancien)
        suivreReceptionsDeplacees(ancien, nouveau);
    Trace::tracer(QStringLiteral("Session - repertoire de sauvegarde repris a la demande de l'utilisateur : ") + ancien
                  + QStringLiteral(" -> ") + nouveau);
    return true;
}

// The setting names the new folder, its file on the disk: a power cut from
// here on reads the new folder, whole since porterFichiers. No pickup's
// thread follows a move while the setting changes. False when the file could
// not be written (nothing switched); `surLeDisque` false when it was written
// but not synced, and then the old folder must stay whole.
bool Session::basculerEmplacement(const QString& nouveau, bool* surLeDisque)
{
    QWriteLocker passage(&m_passageSauvegarde);
    if (!ConfigurationQuorvane::setParametreDurable(PREFERENCES_EMPLACEMENT_SAUVEGARDE, nouveau, CONFIGURATION_ABONNE,
                                                    surLeDisque))
        return false;
    // Taken as it stands, whole now: a disk that goes later is told, never
    // taken for the folder's first use and made again beneath its mount
    // point (by a pickup or a save).
    const DossierEtabli etablie = DossierEtabli::relever(nouveau);
    {
        QMutexLocker verrou(&m_verrouEmplacement);
        *m_emplacementSauvegarde = nouveau;
        m_sauvegardeEtablie = etablie;
    }
    retenirEmplacementEcrit();
    return true;
}

// The originals go, once the new folder and the setting are on the disk.
// Only the program's stop cuts this (a stop of the user's comes too late to
// undo anything); what it leaves in the old folder are second names or
// copies of what the new one holds. The folder is shared: a program still
// open on it may have saved there since (its quit, a letter picked up). An
// original goes only while it is still the file carried; what was written
// there meanwhile goes to the new folder (see emporter), each version kept
// noted at once: a stop may end the program before the worker returns.
void Session::retirerOriginaux(const Deplacement& d)
{
    const auto versions = [this](const QString& magasin, const QString& version) {
        noterVersionGardee(magasin, version);
    };
    QSet<QString> portees;
    for (const Portee& portee : std::as_const(d.portees)) {
        if (Interruption::processusArrete())
            return;
        portees.insert(portee.source);
        if (EmpreinteMagasin::relever(portee.source).nature() == EmpreinteMagasin::Absent)
            continue;
        if (!portee.originalRetirable()) {
            emporterFichierEtranger(portee.source, portee.cible, versions);
            continue;
        }
        const EmpreinteMagasin avant = EmpreinteMagasin::relever(portee.cible);
        QFile::remove(portee.source);
        // The new name's file lost a name: what the session knows of it follows.
        if (portee.lien)
            m_magasins.garderMarqueApresLien(portee.cible, avant);
    }
    // Made there since the files were carried.
    for (const QString& nom : nomsMagasins()) {
        const QString source = QFileInfo(d.ancien + QLatin1Char('/') + nom).absoluteFilePath();
        if (!portees.contains(source) && QFileInfo(source).isFile())
            emporterFichierEtranger(source, d.nouveau + QLatin1Char('/') + nom, versions);
    }
    if (!estDossierListable(d.ancienReleve))
        return;
    const QSet<QString> supprimees = SuppressionFichiers::enAttente(d.ancienReleve);
    for (const QFileInfo& info : listerEnveloppes(d.ancienReleve)) {
        if (Interruption::processusArrete())
            return;
        const QString source = info.absoluteFilePath();
        if (!portees.contains(source) && !supprimees.contains(source) && info.isFile() && !info.isSymLink())
            emporterFichierEtranger(source, d.nouveauReleve + QLatin1Char('/') + info.fileName(), versions);
    }
    QDir().rmdir(d.ancienReleve);
}

IssueDeplacement Session::deplacerSauvegarde(const QString& nouveau, const QList<Operation*>& editees,
                                             const ExecutantLecture& executant)
{
    IssueDeplacement issue;
    // Moved from where the stores are now, never from a folder another
    // program already emptied.
    suivreDeplacementSauvegarde();
    // The folder in use moves nothing: the preferences' Ok stays allowed while
    // a pass holds the lists.
    if (QFileInfo(nouveau).canonicalFilePath() == QFileInfo(getEmplacementSauvegarde()).canonicalFilePath()
        && QFileInfo::exists(nouveau)) {
        issue.etat = IssueDeplacement::Deplace;
        issue.dossier = getEmplacementSauvegarde();
        return issue;
    }
    refuserDeplacementImpossible(nouveau);
    // No save behind an action writes into the folder being moved, nor reads
    // the rows freed below: the one under way ends first, none starts until
    // the move is done.
    const auto suspension = suspendreEnregistrements();
    const QString ancien = getEmplacementSauvegarde();
    const auto echouer = [&issue, &ancien](const QString& raison) {
        issue.etat = IssueDeplacement::Echoue;
        issue.dossier = ancien;
        issue.raison = raison;
        Trace::tracer(QStringLiteral("Session::deplacerSauvegarde - deplacement defait, les donnees restent dans ")
                      + ancien + QStringLiteral(" : ") + raison);
        return issue;
    };
    // Made, its name refused by the disk: the carrying syncs it again, and
    // fails there if the disk still refuses.
    errno = 0;
    if (!creerDossierDurable(nouveau) && !QFileInfo(nouveau).isDir())
        return echouer(causeEcriture(nouveau, nouveau, 0, errno));

    // A preparation made from files reads its documents from them: read back
    // from the preparations file, it would become a copy of them that can no
    // longer be edited. It is kept as it is, as the edited ones.
    QList<Operation*> conserver = editees;
    for (int i = 0; i < m_preparations->rowCount(); ++i) {
        Operation* operation = m_preparations->getOperation(i);
        if (operation && operation->getDepuisFichiers() && !conserver.contains(operation))
            conserver << operation;
    }
    // The preparations are read back from the moved file: those added or
    // changed since the last save go into it first, also when they are not
    // kept between sessions (the end of the session then deletes the file).
    // The ones kept for the composition windows come back as they are.
    // Written and not confirmed by the disk, the file is this session's all
    // the same: the move carries it, and syncs its new name; told only where
    // the data stays in the old folder.
    const NonConfirmes nonConfirmesAncien = ecrirePreparations(true, editees);
    const auto rester = [&](const QString& raison) {
        echouer(raison.isEmpty() ? causeEcriture(nouveau, nouveau, 0, 0) : raison);
        issue.nonConfirmes = nonConfirmesAncien;
        return issue;
    };

    Deplacement d = planifierDeplacement(nouveau);
    const auto executer = [&executant](const std::function<void()>& travail) {
        return executant ? executant(travail) : (travail(), true);
    };
    // 1. Every file carried, the new folder synced, the moved letters read,
    // where the caller says, touching nothing of the session: the lists
    // change below, all at once, once everything is read. The originals
    // stay until the setting names the new folder, so that a stop or a
    // failure undoes the move whole.
    QThread* const ici = QThread::currentThread();
    const std::function<void()> porterEtLire = [&]() {
        try {
            porterFichiers(d);
            if (!d.echec && !d.arrete) {
                lireReceptions(d.nouveauReleve, ici, d.lecture);
                d.arrete = d.lecture.interrompue;
            }
        } catch (...) {
            defaireDeplacement(d);
            throw;
        }
        if (d.echec || d.arrete)
            defaireDeplacement(d);
    };
    if (!executer(porterEtLire) || d.arrete) {
        // Stopped once the last file was read: undone all the same, unless
        // the program stops (no box then).
        if (!d.arrete && !d.echec && !Interruption::processusArrete())
            executer([&]() { defaireDeplacement(d); });
        Trace::tracer(QStringLiteral("Session::deplacerSauvegarde - deplacement arrete, rien n'est deplace"));
        if (d.echec)
            return rester(d.raison);
        issue.etat = IssueDeplacement::Arrete;
        issue.dossier = ancien;
        issue.nonConfirmes = nonConfirmesAncien;
        return issue;
    }
    if (d.echec)
        return rester(d.raison);
    adopterMagasinsPortes(d);

    // 2. The new file is written again without the preparations made from
    // files, which stay as they are: read back, they would come twice. The
    // folder named for that write only: no move is followed meanwhile. Not
    // confirmed by the disk, it is no file the old folder may be emptied
    // for, nor one a setting may name: undone.
    if (conserver.size() > editees.size()) {
        const TenueSauvegarde tenue(this);
        const auto nommer = [this](const QString& dossier) {
            QMutexLocker verrou(&m_verrouEmplacement);
            *m_emplacementSauvegarde = dossier;
        };
        nommer(nouveau);
        NonConfirmes nonConfirmesNouveau;
        try {
            nonConfirmesNouveau = ecrirePreparations(true, conserver);
        } catch (...) {
            nommer(d.ancien);
            executer([&]() { defaireDeplacement(d); });
            throw;
        }
        nommer(d.ancien);
        if (!nonConfirmesNouveau.estVide()) {
            executer([&]() { defaireDeplacement(d); });
            return rester(causeNonConfirme(nonConfirmesNouveau.dossiers().constFirst(),
                                           nonConfirmesNouveau.fichiers().constFirst().second));
        }
    }

    // 3. The setting switched, on the disk.
    bool surLeDisque = false;
    if (!basculerEmplacement(nouveau, &surLeDisque)) {
        executer([&]() { defaireDeplacement(d); });
        Trace::tracer(QStringLiteral("Session::deplacerSauvegarde - reglage non ecrit, rien n'est deplace"));
        return rester(QStringLiteral("le fichier de vos réglages n'a pas pu être écrit"));
    }
    issue.etat = IssueDeplacement::Deplace;
    issue.dossier = nouveau;

    // 4. The lists are read again from the new folder. Only the Operations
    // kept for the composition windows outlive the move: they still read
    // from the files the session holds, once deleted too. No event loop runs
    // from here to their return to the list: the screens would take them for
    // freed meanwhile (a compose wizard closes when its letter leaves the list).
    m_receptions->vider();
    for (int i = m_preparations->rowCount() - 1; i >= 0; --i) {
        Operation* operation = m_preparations->getOperation(i);
        m_preparations->supprimerOperation(operation);
        if (!conserver.contains(operation))
            delete operation;
    }
    // Versions kept beside the stores that no login has told of yet are
    // told by the next login, which reads the new folder.
    MagasinsConnus::reporterNote(QFileInfo(d.ancien).absoluteFilePath(), QFileInfo(nouveau).absoluteFilePath());
    listerReceptionsLues(d.nouveauReleve, d.lecture, true);
    // One file, read here: a loop turning while the list waits for the kept
    // preparations would close their wizards.
    chargerPreparations();
    for (Operation* operation : conserver)
        m_preparations->ajouterOperation(operation);
    // The new folder's file holds the ones made from files too, as the old one did.
    if (conserver.size() > editees.size())
        issue.nonConfirmes = ecrirePreparations(true, {});

    // 5. The originals go, where the caller says: never while the setting
    // may not be on the disk, nor the new file written last (the old folder
    // then stays whole beside the new one, and the user is told to keep it).
    if (!surLeDisque || !issue.nonConfirmes.estVide()) {
        issue.ancienGarde = d.ancien;
        issue.nonConfirme = !surLeDisque ? QStringLiteral("le disque n'a pas confirmé l'écriture du fichier de vos "
                                                          "réglages, qui nomme le nouveau répertoire")
                                         : QStringLiteral("le disque n'a pas confirmé l'écriture de ")
                                               + issue.nonConfirmes.decrire();
        Trace::tracer(QStringLiteral("Session::deplacerSauvegarde - ecriture non confirmee, l'ancien repertoire reste "
                                     "entier : ")
                      + d.ancien);
        return issue;
    }
    if (Interruption::processusArrete())
        return issue;
    executer([&]() { retirerOriginaux(d); });
    // Lines another program noted there meanwhile.
    MagasinsConnus::reporterNote(QFileInfo(d.ancien).absoluteFilePath(), QFileInfo(nouveau).absoluteFilePath());
    return issue;
}

// ---------------------------------------------------------------------------
// The save folder moved by another program
// ---------------------------------------------------------------------------

static bool memeDossier(const QString& un, const QString& autre)
{
    const QFileInfo premier(un);
    const QFileInfo second(autre);
    if (premier.exists() && second.exists())
        return premier.canonicalFilePath() == second.canonicalFilePath();
    return QDir::cleanPath(premier.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}

void Session::retenirEmplacementEcrit()
{
    QString login;
    {
        QMutexLocker verrou(&m_verrouEmplacement);
        login = m_loginSauvegarde;
    }
    // As the file now says: only another program's later write differs.
    // A file gone with its disk says nothing: what was read stays.
    const std::optional<QString> emplacement
        = login.isEmpty() ? std::optional<QString>(getEmplacementSauvegarde())
                          : ConfigurationQuorvane::lireParametreAbonne(login, PREFERENCES_EMPLACEMENT_SAUVEGARDE);
    if (!emplacement)
        return;
    QMutexLocker verrou(&m_verrouEmplacement);
    m_emplacementSauvegardeLu = *emplacement;
}

bool Session::suivreDeplacementSauvegarde()
{
    // A thread that holds the folder (writing into it, following, moving)
    // follows nothing now: it would wait for itself.
    if (m_isolee || !m_abonne || TenueSauvegarde::parCeFil(this))
        return false;
    QString login;
    {
        QMutexLocker verrou(&m_verrouEmplacement);
        login = m_loginSauvegarde;
    }
    if (login.isEmpty())
        return false;
    // Read from the file as it stands: another program wrote it meanwhile.
    // Most writes find it unchanged, and take no lock but a moment's. A
    // settings file gone with its disk is no move: the setting is unknown,
    // and the folder stays the one the session holds.
    const std::optional<QString> emplacement
        = ConfigurationQuorvane::lireParametreAbonne(login, PREFERENCES_EMPLACEMENT_SAUVEGARDE);
    if (!emplacement)
        return false;
    {
        QMutexLocker verrou(&m_verrouEmplacement);
        if (*emplacement == m_emplacementSauvegardeLu)
            return false;
    }
    // Once every write under way into the old folder has ended: what it
    // wrote there is then known, and follows.
    QWriteLocker passage(&m_passageSauvegarde);
    return suivreDeplacementEnTenant();
}

bool Session::suivreDeplacementEnTenant()
{
    if (m_isolee || !m_abonne)
        return false;
    const TenueSauvegarde tenue(this);
    QString login;
    {
        QMutexLocker verrou(&m_verrouEmplacement);
        login = m_loginSauvegarde;
    }
    if (login.isEmpty())
        return false;
    // Read again: another thread may have followed it meanwhile.
    const std::optional<QString> lu = ConfigurationQuorvane::lireParametreAbonne(login, PREFERENCES_EMPLACEMENT_SAUVEGARDE);
    if (!lu)
        return false;
    QString emplacement = *lu;
    QString actuel;
    {
        QMutexLocker verrou(&m_verrouEmplacement);
        if (emplacement == m_emplacementSauvegardeLu || m_emplacementSauvegarde->isEmpty())
            return false;
        m_emplacementSauvegardeLu = emplacement;
        actuel = *m_emplacementSauvegarde;
    }
    if (emplacement.isEmpty())
        emplacement = ConfigurationQuorvane::getCheminAbonne(login);
    if (emplacement.isEmpty() || memeDossier(emplacement, actuel))
        return false;
    // Formed as the stores' marks are (see chargerMagasin).
    const QString ancien = QFileInfo(cheminContacts()).absolutePath();
    const QString nouveau = QDir::cleanPath(QFileInfo(emplacement).absoluteFilePath());
    Trace::tracer(QStringLiteral("Session - repertoire de sauvegarde deplace par un autre programme : ") + ancien
                  + QStringLiteral(" -> ") + nouveau);
    // The mover made it: not there now, it is gone (its disk unmounted),
    // and the writes there wait for it (exigerSauvegardeAccessible).

    const QHash<QString, EmpreinteMagasin> connus = m_magasins.emporter(ancien, nouveau);
    {
        QMutexLocker verrou(&m_verrouEmplacement);
        *m_emplacementSauvegarde = nouveau;
    }

    // A store's mark is what its file was (device, node, size, times), not a
    // name: the mover's copy is another file, which this session never read,
    // and is kept as another program's; only the very file read, had it been
    // renamed there, would still match.
    QStringList restes;
    QList<QString> dossiers;
    for (auto it = connus.cbegin(); it != connus.cend(); ++it) {
        const QString cible = nouveau + it.key().mid(ancien.size());
        const EmpreinteMagasin maintenant = EmpreinteMagasin::relever(it.key());
        if (maintenant.nature() == EmpreinteMagasin::Absent || !it.value().memeMagasin(maintenant)) {
            marquerMagasinConnu(cible, it.value());
        } else if (maintenant.nature() == EmpreinteMagasin::Dossier) {
            // What it holds is listed below; it goes once emptied.
            marquerMagasinConnu(cible, EmpreinteMagasin());
            dossiers << it.key();
        } else {
            restes << it.key();
        }
    }
    // Files of the session's own the mover did not take (written after its
    // copies: a letter received, a mass sending): the next login reads the
    // new folder only, so they go there; where another program's file holds
    // the name, beside it, told as any version kept. The letters read from
    // them keep reading the files they opened.
    std::sort(restes.begin(), restes.end());
    // The new folder gone meanwhile: they stay where they are, nothing is
    // made beneath its disk.
    if (estSauvegardePerdue() || !QFileInfo(nouveau).isDir())
        restes.clear();
    for (const QString& source : std::as_const(restes)) {
        const QString parent = QFileInfo(source).absolutePath();
        if (parent != ancien && !dossiers.contains(parent))
            dossiers << parent;
        emporterFichierPropre(source, nouveau + source.mid(ancien.size()));
    }
    // Emptied folders of the old place go (a later move back there would
    // find them in its way); a folder still holding anything stays.
    for (const QString& dossier : std::as_const(dossiers))
        QDir().rmdir(dossier);
    // The letters read from their files read them there from now on.
    suivreReceptionsDeplacees(ancien, nouveau);
    MagasinsConnus::reporterNote(ancien, nouveau);
    return true;
}
