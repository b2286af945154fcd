#include "exchange/SessionInterne.h"
#include "exchange/SuppressionFichiers.h"
#include "exchange/Batch.h"
#include "exchange/JournalDepots.h"

#include <QReadLocker>
#include <QVarLengthArray>
#include <QWriteLocker>

using namespace ClesConfiguration;
using namespace session_interne;

// ---------------------------------------------------------------------------
// Files carried from one save folder to another
// ---------------------------------------------------------------------------

namespace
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

// `source` copied to the new file `cible`: what the source was as it was
// copied (its open file's state, before a byte was read); nothing when no
// copy was made.
std::optional<EmpreinteMagasin> copierEnRelevant(const QString& source, const QString& cible)
{
    EmpreinteMagasin copiee;
    const bool copie = copierFichierOrdinaire(source, cible, [&copiee](QFile& ouverte) {
        copiee = EmpreinteMagasin::releverDescripteur(int(ouverte.handle()));
    });
    return copie ? std::optional<EmpreinteMagasin>(copiee) : std::nullopt;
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
    // it (a version kept); empty when nothing could be copied, and it stays.
    QString place;
    bool aCote = false;
    // The new folder's file as written, or found holding the same bytes.
    EmpreinteMagasin ecrite;
    // It left the old folder, being still the file copied.
    bool retire = false;
};

// `source` goes to `cible`, in the new folder: under that name where nothing
// is there, nowhere where the very same bytes already are, beside it (a
// version kept) otherwise. It leaves the old folder only while it is still
// the file copied, the check a store's save makes: a program still open on
// the old folder may have written that name again since.
Emport emporter(const QString& source, const QString& cible)
{
    Emport emport;
    QDir().mkpath(QFileInfo(cible).absolutePath());
    const EmpreinteMagasin place = EmpreinteMagasin::relever(cible);
    std::optional<EmpreinteMagasin> copiee;
    if (place.nature() == EmpreinteMagasin::Fichier) {
        EmpreinteMagasin lue;
        EmpreinteMagasin trouvee;
        if (memesOctets(source, cible, lue, trouvee)) {
            emport.place = cible;
            emport.ecrite = trouvee;
            copiee = lue;
        }
    } else if (place.nature() == EmpreinteMagasin::Absent) {
        // A new file only: one made there meanwhile is not replaced.
        copiee = copierEnRelevant(source, cible);
        if (copiee) {
            emport.place = cible;
            emport.ecrite = EmpreinteMagasin::relever(cible);
        }
    }
    if (emport.place.isEmpty()) {
        const QString version = nomVersionGardeeLibre(cible);
        copiee = copierEnRelevant(source, version);
        if (copiee) {
            emport.place = version;
            emport.aCote = true;
            emport.ecrite = EmpreinteMagasin::relever(version);
        }
    }
    if (copiee && EmpreinteMagasin::relever(source).memeMagasin(*copiee))
        emport.retire = QFile::remove(source);
    return emport;
}

// A file of the old folder that is not, or no longer, the one the move
// copied: another program wrote it there meanwhile. It goes to `cible` as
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
} // namespace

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
    for (const QString& nom : {NOM_CONTACTS, NOM_PREPARATIONS, Batch::FICHIER, JournalDepots::NOM}) {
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

bool Session::deplacerSauvegarde(const QString& nouveau, const QList<Operation*>& editees,
                                 const ExecutantLecture& executant)
{
    // Moved from where the stores are now, never from a folder another
    // program already emptied.
    suivreDeplacementSauvegarde();
    // The folder in use moves nothing: the preferences' Ok stays allowed while
    // a pass holds the lists.
    if (QFileInfo(nouveau).canonicalFilePath() == QFileInfo(getEmplacementSauvegarde()).canonicalFilePath()
        && QFileInfo::exists(nouveau))
        return true;
    refuserSiListesRetenues(QStringLiteral("Session::deplacerSauvegarde"));
    // No save behind an action writes into the folder being moved, nor reads
    // the rows freed below: the one under way ends first, none starts until
    // the move is done.
    const auto suspension = suspendreEnregistrements();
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
    // original would be deleted and the copy left to the next save. The same
    // for the pickup folder, whose letters the move takes along.
    QStringList illisibles;
    {
        QMutexLocker verrou(&m_verrouMagasins);
        illisibles = QStringList(m_magasinsIllisibles.cbegin(), m_magasinsIllisibles.cend());
    }
    for (const QString& chemin : {cheminContacts(), cheminPreparations(), getRepertoireReleve()}) {
        const QString absolu = QFileInfo(chemin).absoluteFilePath();
        if (!illisibles.contains(absolu) && !peutEcrireMagasin(absolu))
            illisibles << absolu;
    }
    if (!illisibles.isEmpty())
        refuserDeplacement(
            CodeErreur::FICHIER_LIRE, illisibles,
            illisibles.size() == 1
                ? QStringLiteral("Ce fichier de vos données locales n'a pas pu être lu en entier : le répertoire de "
                                 "sauvegarde n'a pas été déplacé, pour ne pas le laisser derrière.")
                : QStringLiteral("Ces fichiers de vos données locales n'ont pas pu être lus en entier : le répertoire "
                                 "de sauvegarde n'a pas été déplacé, pour ne pas les laisser derrière."),
            QStringLiteral("magasin non lu en entier"));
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
    if (!QDir().mkpath(nouveau))
        return false;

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
    ecrirePreparations(true, editees);

    // Read once the preparations are saved: that save follows a move another
    // program made meanwhile.
    const QString ancien = getEmplacementSauvegarde();
    const QString nomReleve = parametreSysteme(ENVELOPPES_PATH_RELEVE);
    const QString ancienReleve = getRepertoireReleve();
    // The copies go into the folder named by "Enveloppes/Path_Releve": that
    // folder, and no other, is the one created.
    const QString nouveauReleve = nouveau + QLatin1Char('/') + nomReleve;
    const bool releveExiste = QFileInfo(ancienReleve).isDir();
    const bool releveCree = releveExiste && !QFileInfo::exists(nouveauReleve);
    // The journal of the deposits is moved as it is, never carried as
    // another program's store.
    const QStringList nomsMagasins{NOM_CONTACTS, NOM_PREPARATIONS, Batch::FICHIER};
    QStringList magasins;
    for (const QString& nom : nomsMagasins + QStringList{JournalDepots::NOM}) {
        const QFileInfo source(ancien + QLatin1Char('/') + nom);
        if (source.exists() || source.isSymLink())
            magasins << source.absoluteFilePath();
    }
    const auto executer = [&executant](const std::function<void()>& travail) {
        return executant ? executant(travail) : (travail(), true);
    };

    // Every file is copied, and the moved letters read, where the caller
    // says (ten thousand letters take minutes across file systems), touching
    // nothing of the session: the lists change below, all at once, once
    // everything is read. The originals stay until then, so that a stop or
    // a failure undoes the move whole. Each copy keeps what its original was
    // as copied: only that file may go once the move is done.
    struct Copie
    {
        QString source;
        QString cible;
        EmpreinteMagasin copiee;
    };
    QList<Copie> copiesMagasins;
    QList<Copie> copies;
    bool echec = false;
    bool arrete = false;
    LectureReceptions lecture;
    QThread* const ici = QThread::currentThread();
    // The program's stop cuts the undoing too: what was copied stays in the
    // new folder, the folder in use keeping everything.
    const auto defaire = [&copies, releveCree, &nouveauReleve]() {
        for (const Copie& copie : std::as_const(copies)) {
            if (Interruption::processusArrete())
                return;
            QFile::remove(copie.cible);
        }
        if (releveCree)
            QDir().rmdir(nouveauReleve);
    };
    const auto copierPuisLire = [&]() {
        const auto copier = [&copies, &echec](const QString& source, const QString& cible) {
            if (const std::optional<EmpreinteMagasin> copiee = copierEnRelevant(source, cible))
                copies.append({source, cible, *copiee});
            else
                echec = true;
        };
        for (const QString& source : std::as_const(magasins)) {
            if (!echec)
                copier(source, nouveau + QLatin1Char('/') + QFileInfo(source).fileName());
        }
        copiesMagasins = copies;
        if (releveExiste && !echec) {
            if (!QDir().mkpath(nouveauReleve))
                echec = true;
            // What a deletion cut by a stop left goes now, not along: its
            // journal stays behind in the old folder.
            SuppressionFichiers::reprendre(ancienReleve);
            const QSet<QString> supprimees = SuppressionFichiers::enAttente(ancienReleve);
            const QFileInfoList entrees = listerEnveloppes(ancienReleve);
            for (const QFileInfo& info : entrees) {
                if (echec || (arrete = Interruption::courantEstInterrompue()))
                    break;
                if (supprimees.contains(info.absoluteFilePath()))
                    continue;
                copier(info.absoluteFilePath(), nouveauReleve + QLatin1Char('/') + info.fileName());
            }
        }
        if (!echec && !arrete) {
            lireReceptions(nouveauReleve, ici, lecture);
            arrete = lecture.interrompue;
        }
    };
    const std::function<void()> copierEtLire = [&]() {
        try {
            copierPuisLire();
        } catch (...) {
            defaire();
            throw;
        }
        if (echec || arrete)
            defaire();
    };
    if (!executer(copierEtLire) || arrete) {
        // Stopped once the last file was read: undone all the same, unless
        // the program stops (no box then).
        if (!arrete && !echec && !Interruption::processusArrete())
            executer(defaire);
        Trace::tracer(QStringLiteral("Session::deplacerSauvegarde - deplacement arrete, rien n'est deplace"));
        return false;
    }
    if (echec)
        return false;

    // The copy of a store holds what this session knew of its source when
    // the very file it read or wrote was copied: one it may save over. Not
    // one another program wrote meanwhile, nor one never read (a mass
    // sending not resumed), which it reads first, as there.
    for (const Copie& copie : std::as_const(copiesMagasins)) {
        const std::optional<EmpreinteMagasin> connue = empreinteFichierConnu(copie.source);
        if (connue && connue->memeMagasin(copie.copiee)) {
            marquerMagasinConnu(copie.cible);
            retenirEcriture(copie.cible, condensatConnu(copie.source));
        }
    }
    // A store the folder in use did not hold is known absent in the new one:
    // one another program makes there is kept, this session's beside it.
    for (const QString& nom : nomsMagasins) {
        const QString cible = nouveau + QLatin1Char('/') + nom;
        const bool copie = std::any_of(copiesMagasins.cbegin(), copiesMagasins.cend(),
                                       [&cible](const Copie& c) { return c.cible == cible; });
        if (!copie)
            marquerMagasinConnu(cible, EmpreinteMagasin());
    }
    // The new file is written again without the preparations made from files,
    // which stay as they are: read back, they would come twice. The folder
    // named for that write only: no move is followed meanwhile.
    if (conserver.size() > editees.size()) {
        const TenueSauvegarde tenue(this);
        const auto nommer = [this](const QString& dossier) {
            QMutexLocker verrou(&m_verrouEmplacement);
            *m_emplacementSauvegarde = dossier;
        };
        nommer(nouveau);
        try {
            ecrirePreparations(true, conserver);
        } catch (...) {
            nommer(ancien);
            executer(defaire);
            throw;
        }
        nommer(ancien);
    }

    // The lists are read again from the new folder. Only the Operations kept
    // for the composition windows outlive the move: they still read from the
    // files the session holds, once deleted too. No event loop runs from
    // here to their return to the list: the screens would take them for
    // freed meanwhile (a compose wizard closes when its letter leaves the list).
    m_receptions->vider();
    for (int i = m_preparations->rowCount() - 1; i >= 0; --i) {
        Operation* operation = m_preparations->getOperation(i);
        m_preparations->supprimerOperation(operation);
        if (!conserver.contains(operation))
            delete operation;
    }

    {
        // No pickup's thread follows a move while the setting changes.
        QWriteLocker passage(&m_passageSauvegarde);
        {
            QMutexLocker verrou(&m_verrouEmplacement);
            *m_emplacementSauvegarde = nouveau;
        }
        ConfigurationQuorvane::setParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, nouveau, CONFIGURATION_ABONNE);
        retenirEmplacementEcrit();
    }
    // Versions kept beside the stores that no login has told of yet are
    // told by the next login, which reads the new folder.
    reporterNoteVersionsGardees(QFileInfo(ancien).absoluteFilePath(), QFileInfo(nouveau).absoluteFilePath());

    listerReceptionsLues(nouveauReleve, lecture, true);
    // One file, read here: a loop turning while the list waits for the kept
    // preparations would close their wizards.
    chargerPreparations();
    for (Operation* operation : conserver)
        m_preparations->ajouterOperation(operation);
    // The new folder's file holds the ones made from files too, as the old one did.
    if (conserver.size() > editees.size())
        ecrirePreparations(true, {});

    // The move is done: the originals go where the caller says. Only the
    // program's stop cuts this (a stop of the user's comes too late to undo
    // anything); what it leaves in the old folder are copies of what the new
    // one holds. The folder is shared: a program still open on it may have
    // saved there since the copies (its quit, a letter picked up). An
    // original goes only while it is still the file copied; what was
    // written there meanwhile goes to the new folder (see emporter), each
    // version kept noted at once: a stop may end the program before the
    // worker returns.
    if (Interruption::processusArrete())
        return true;
    const auto versions = [this](const QString& magasin, const QString& version) {
        noterVersionGardee(magasin, version);
    };
    executer([&]() {
        QSet<QString> copiees;
        for (const Copie& copie : std::as_const(copies)) {
            if (Interruption::processusArrete())
                return;
            copiees.insert(copie.source);
            const EmpreinteMagasin maintenant = EmpreinteMagasin::relever(copie.source);
            if (maintenant.nature() == EmpreinteMagasin::Absent)
                continue;
            if (maintenant.memeMagasin(copie.copiee))
                QFile::remove(copie.source);
            else
                emporterFichierEtranger(copie.source, copie.cible, versions);
        }
        // Made there since the copies.
        for (const QString& nom : nomsMagasins) {
            const QString source = QFileInfo(ancien + QLatin1Char('/') + nom).absoluteFilePath();
            if (!copiees.contains(source) && QFileInfo(source).isFile())
                emporterFichierEtranger(source, nouveau + QLatin1Char('/') + nom, versions);
        }
        if (estDossierListable(ancienReleve)) {
            const QSet<QString> supprimees = SuppressionFichiers::enAttente(ancienReleve);
            for (const QFileInfo& info : listerEnveloppes(ancienReleve)) {
                if (Interruption::processusArrete())
                    return;
                const QString source = info.absoluteFilePath();
                if (!copiees.contains(source) && !supprimees.contains(source) && info.isFile() && !info.isSymLink())
                    emporterFichierEtranger(source, nouveauReleve + QLatin1Char('/') + info.fileName(), versions);
            }
            QDir().rmdir(ancienReleve);
        }
    });
    // Lines another program noted there meanwhile.
    reporterNoteVersionsGardees(QFileInfo(ancien).absoluteFilePath(), QFileInfo(nouveau).absoluteFilePath());
    return true;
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

void Session::reporterNoteVersionsGardees(const QString& ancien, const QString& nouveau)
{
    // The lines name files by their absolute paths, which stay where they
    // are: only the note goes where the next login looks for it.
    const QString source = ancien + QLatin1Char('/') + NOM_NOTE_VERSIONS_GARDEES;
    if (EmpreinteMagasin::relever(source).nature() != EmpreinteMagasin::Fichier)
        return;
    QFile lue;
    if (!ouvrirFichierOrdinaire(lue, source)) {
        Trace::tracer(QStringLiteral("Session - note des versions gardees illisible : ") + source);
        return;
    }
    const QByteArray lignes = lue.read(qint64(1) << 20);
    lue.close();
    QFile note(nouveau + QLatin1Char('/') + NOM_NOTE_VERSIONS_GARDEES);
    const EmpreinteMagasin place = EmpreinteMagasin::relever(note.fileName());
    if ((place.nature() != EmpreinteMagasin::Absent && place.nature() != EmpreinteMagasin::Fichier)
        || !note.open(QIODevice::WriteOnly | QIODevice::Append) || note.write(lignes) != lignes.size()
        || !note.flush()) {
        Trace::tracer(QStringLiteral("Session - note des versions gardees impossible a reporter : ")
                      + note.fileName());
        return;
    }
    note.close();
    QFile::remove(source);
}

void Session::retenirEmplacementEcrit()
{
    QString login;
    {
        QMutexLocker verrou(&m_verrouEmplacement);
        login = m_loginSauvegarde;
    }
    // As the file now says: only another program's later write differs.
    const QString emplacement = login.isEmpty()
                                    ? getEmplacementSauvegarde()
                                    : ConfigurationQuorvane::getParametreAbonne(login, PREFERENCES_EMPLACEMENT_SAUVEGARDE);
    QMutexLocker verrou(&m_verrouEmplacement);
    m_emplacementSauvegardeLu = emplacement;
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
    // Most writes find it unchanged, and take no lock but a moment's.
    const QString emplacement = ConfigurationQuorvane::getParametreAbonne(login, PREFERENCES_EMPLACEMENT_SAUVEGARDE);
    {
        QMutexLocker verrou(&m_verrouEmplacement);
        if (emplacement == m_emplacementSauvegardeLu)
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
    QString emplacement = ConfigurationQuorvane::getParametreAbonne(login, PREFERENCES_EMPLACEMENT_SAUVEGARDE);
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
    QDir().mkpath(nouveau);

    const QString prefixe = ancien + QLatin1Char('/');
    QHash<QString, EmpreinteMagasin> connus;
    QSet<QString> illisibles;
    {
        QMutexLocker verrou(&m_verrouMagasins);
        for (auto it = m_magasinsConnus.cbegin(); it != m_magasinsConnus.cend(); ++it)
            if (it.key().startsWith(prefixe))
                connus.insert(it.key(), it.value());
        for (const QString& chemin : std::as_const(m_magasinsIllisibles))
            if (chemin.startsWith(prefixe))
                illisibles.insert(chemin);
        for (auto it = m_magasinsConnus.begin(); it != m_magasinsConnus.end();)
            it = it.key().startsWith(prefixe) ? m_magasinsConnus.erase(it) : std::next(it);
        for (auto it = m_versionsACote.begin(); it != m_versionsACote.end();)
            it = it.key().startsWith(prefixe) ? m_versionsACote.erase(it) : std::next(it);
        for (const QString& chemin : std::as_const(illisibles)) {
            m_magasinsIllisibles.remove(chemin);
            m_magasinsIllisibles.insert(nouveau + chemin.mid(ancien.size()));
        }
        // What the session last read or wrote of each store follows it: the
        // mover's copy of those very bytes is then known for this session's
        // own at its next save (enregistrerMagasin), not for another's.
        QList<QString> lus;
        for (auto it = m_lectures.cbegin(); it != m_lectures.cend(); ++it)
            if (it.key().startsWith(prefixe))
                lus << it.key();
        for (const QString& chemin : std::as_const(lus))
            m_lectures.insert(nouveau + chemin.mid(ancien.size()), m_lectures.take(chemin));
    }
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
    reporterNoteVersionsGardees(ancien, nouveau);
    return true;
}
