#pragma once

#include "exchange/EmpreinteMagasin.h"
#include "exchange/EnregistreurListes.h"
#include "exchange/FusionContacts.h"
#include "exchange/FusionPreparations.h"
#include "exchange/IdentitesRepetees.h"
#include "exchange/IssueDeplacement.h"
#include "exchange/MagasinsConnus.h"
#include "exchange/PreferencesSession.h"
#include "exchange/RegistreDepots.h"
#include "exchange/RetraitsUtilisateur.h"
#include "exchange/SelectionEnvoi.h"
#include "exchange/SessionRegistre.h"
#include "outils/DossierEtabli.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QReadWriteLock>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;
struct AnnexeMagasin;
class Connexion;
class ConnexionClient;
class Destinataire;
class DossierMobile;
class Interruption;
class Echange;
class Enveloppe;
class ExceptionsQuorvane;
class Fichier;
class FichierTenu;
class InfosCourrierHybride;
class MetaDonnees;
class ModelListeContact;
class ModelListeOperation;
class ModelProgressionTotale;
class NonConfirmes;
class Operation;
class SuiviOperation;
class SuppressionFichiers;
class Profil;
struct ValidationSauvegarde;
class QDataStream;
class QFile;
class QIODevice;

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct pkcs7_st PKCS7;

// The business session of one user of a client program: a subscriber (login
// and password) or a guest (picks up letters by their number). The client
// window and the automation layer each keep one for the life of the program
// and log users in and out of it.
//
// It holds the credentials and preferences, the list models the screens show,
// the account data the operator returns at login, the strong-authentication
// token and the signing material. Its requests run on the caller's thread and
// open a connection of their own; its own thread only signs and sends.
//
// Shared state and threads: discovery, login and strong authentication may run
// at once on the interface thread, the pickup threads and the sending thread.
// Their writes of the front-end order, the account data, the token and the
// authentication time are serialised by one lock (m_verrouEtat), and a
// subscriber login is run by one thread at a time (m_verrouLogin), so that two
// threads needing the account data log in once.
//
// Remembered password: kept in the desktop's credential store
// (CoffreIdentifiants), never in a settings file.
//
// A session made isolated (the automation's, which runs inside a program
// whose user is logged in) leaves that user's process-wide state alone: it
// never selects its login's settings file as the subscriber file of the
// program, reads its login's settings from that file directly, loads and
// saves no local store, no settings and no remembered credential.
//
// Local stores: an envelope read from a store file reads its contents from that
// file later (lazy contents), from the very file the load opened, held open
// for as long as an envelope reads from it (FichierTenu), never again by its
// name: Trel, Zomek and the pickup assistant share the save folder without
// locks, and another program's save renames its own file over that name. So
// what the session shows, copies, signs, deposits and keeps is the bytes it
// read, whatever the folder holds now. Every save of a store renames a new
// file over the old, which leaves the held one as it was.
//
// A store is written only when what the session holds differs from what it
// read there or last saved (see enregistrerMagasin): a store nobody changed
// is never rewritten, so that no other program takes it for a change.
class Session : public QThread, public PreferencesSession
{
public:
    static constexpr int TAILLE_MOT_DE_PASSE = 256;

    explicit Session(bool isolee = false);
    ~Session() override;

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Asks the sending run to stop (QThread's request, seen between letters)
    // and cuts at once the network wait it may be in: the letter in flight
    // fails as the connection's cut, rather than after the read time-out.
    // Hides QThread's: a logout or quit reaches it through a Session.
    void requestInterruption();

    // --- State and accessors -------------------------------------------------

    // (Re)loads and shuffles the front-end list; 101 when it is empty.
    void init();
    // Whether the strong authentication still counts; 806 when the session
    // length setting is not an integer.
    bool estSessionValide() const;

    QString getLogin() const;
    // The password buffer itself (NUL-terminated, at most 255 bytes).
    const char* getMotDePasse() const;
    QString* getCheminCertificat() const;
    void setCheminCertificat(const QString& chemin);
    // From any thread: another program's move, followed by any of them,
    // changes it.
    QString getEmplacementSauvegarde() const;
    // The user's choice: the folder is made here when missing.
    void setEmplacementSauvegarde(const QString& chemin);
    // The save folder this session saw (DossierEtabli), at its login or once
    // named (a choice, a move), is gone (its disk unmounted). It is never
    // made again, and nothing is written there: exigerSauvegardeAccessible
    // raises `code` naming `fichier` and the folder ("n'est plus
    // accessible"). One never seen is its first use: made there.
    bool estSauvegardePerdue() const;
    void exigerSauvegardeAccessible(const QString& fichier, int code, const QString& contexte) const;
    // The same for the settings folders (the user's, with the record of the
    // deposits, and the subscriber's, which names the save folder): what is
    // acknowledged to the operator must be found by the next start, which
    // reads where through them.
    void exigerReglagesAccessibles(const QString& fichier, int code, const QString& contexte) const;
    // Of the folders a pickup needs (the save folder it writes into, the
    // settings folders), the first one gone; empty when none is. A pickup
    // run asks nothing of the operator while one is.
    QString dossierReleveInaccessible() const;
    // The save folder as established, looked at now (for a pass that runs
    // later, elsewhere: SuppressionFichiers::exigerDossier).
    DossierEtabli sauvegardeEtablie() const;
    // The save folder gone by the user's act (removed, renamed, moved; its
    // disk there), the user names `dossier` (the same path made again, or
    // another: the renamed one, say): made when missing, the setting names
    // it from then on, and the stores this session holds are written there
    // by the next save (merged with what it holds). Nothing is carried from
    // the folder gone. False when it could not be made or named.
    bool reprendreSauvegarde(const QString& dossier);
    QString getEmplacementExtraction() const;
    // The user's choice: the folder is made here when missing, unless this
    // process saw it before and its disk went since.
    void setEmplacementExtraction(const QString& chemin);
    // A folder extractions write into is established at the user's choice
    // (setEmplacementExtraction) or at its first use (a folder chosen for one
    // extraction), by its path for the whole process; a folder beneath one
    // established is that one's. Once its disk went, an extraction there is
    // refused (303, "… n'est plus accessible"), before anything is written,
    // and the letter stays in the list and at its place; it works again once
    // the disk is back.
    void exigerExtractionAccessible(const QString& dossier) const;
    QString getEmplacementPartage() const;
    void setEmplacementPartage(const QString& chemin);
    bool estPartageActif() const;
    bool estLettreTAutorisee() const;
    bool estAbonne() const;
    void setAbonne(bool abonne);
    // The rows handed over for the next sending; null: every row. Replaced
    // whole (setSelection), never changed in place: its look-up follows it.
    const QList<int>* getSelection() const;
    void setSelection(QList<int>* selection);
    // How many of the letters the last sending run set out to send (those
    // handed over and not yet sent when it was asked for) it sent: that
    // run's count, never the list's earlier successes nor a letter made
    // while it ran, which it does not send. Read once the run is over.
    int getNombreEnvoyesDernierEnvoi() const;
    // Those letters themselves, the ones freed since left out, and so are
    // those the run found deposited by another program (or an earlier run):
    // sent, but not by it.
    QList<Operation*> getLettresDernierEnvoi() const;
    // Those of them its gate refused as deleted or replaced by the user
    // (another program's act, for a list read before), to be told.
    QList<Operation*> getLettresEcarteesDernierEnvoi() const;
    Profil* getProfil() const;
    // The sender profile as one consistent copy. Every preparation's sender is
    // this profile, which a login reply rewrites from whichever thread logs
    // in: the views read it through this copy.
    void copierProfil(Profil& copie) const;
    Profil* getProfilCertificat() const;
    QString getNumeroSerieCertificat() const;
    QString getEmetteurCertificat() const;
    ModelListeContact* getContacts() const;
    ModelListeOperation* getPreparations() const;
    ModelListeOperation* getReceptions() const;
    ModelProgressionTotale* getProgressionTotale() const;
    int getCreditsDisponibles() const;
    int getDroits() const;
    int getTypeCompte() const;
    int getStatutCompte() const;
    // A copy: the token may be written by another thread at any time.
    QString getJeton() const;
    QDateTime getDateAuthentification() const;
    // The time of the last strong authentication, as a restored session or a
    // test gives it.
    void setDateAuthentification(const QDateTime& date);
    QStringList getServeursFrontaux() const;
    // Keeps a copy of the certificate (null: none).
    void setCertificat(X509* certificat);
    X509* getCertificat() const;
    // Takes the key over (null: none).
    void setClePrivee(EVP_PKEY* cle);
    EVP_PKEY* getClePrivee() const;

    // --- Server discovery and authentication ---------------------------------

    // "host:port" of the server that handles exchanges of this type.
    QString demanderAdresseIPServeur(int typeEchange);
    void demanderAuthentification();
    void demanderAuthentificationInvite();
    void envoyerDemandeAuthentification(Echange* demande);
    void demanderAuthentificationCertificat(PKCS7* signature, qint64 numero);
    void demanderAuthentificationOTP(const QString& code, qint64 numero);
    void effacerAuthentification();
    void majDateAuthentification();
    void verifierDroits();
    // Asks for a one-time code read out by telephone; no reply is read.
    void demanderOTPVocal();
    void demanderOTPVocalInvite();

    // The directory key sent in exchange 109 for an exchange type; empty when
    // the type has none.
    static QString cleRepertoire(int typeEchange);

    friend QDataStream& operator<<(QDataStream& flux, const Session& session);
    friend QDataStream& operator>>(QDataStream& flux, Session& session);

    // --- Life cycle ----------------------------------------------------------

    // Where a read over every file of a folder runs (the received letters at
    // a login): on the calling thread when none is given; a screen hands one
    // that runs it on a worker behind its stoppable box. It returns false
    // when the read was stopped: nothing of it is listed, and the load fails.
    using ExecutantLecture = std::function<bool(const std::function<void()>& lecture)>;

    void setUtilisateur(const QString& login, const char* motDePasse, bool sauver,
                        const ExecutantLecture& executant = {});
    void chargerFichiers(const ExecutantLecture& executant = {});
    void migrer();
    void sauvegarder();
    void reinitialiser();

    // --- Local stores --------------------------------------------------------

    void chargerContacts();
    void sauverContacts();
    // Before the book is used: what another program saved to the contacts
    // store since this session read or wrote it, merged in as a save merges
    // it (SessionFusion.cpp says how; ChangementsCarnet how the rows change).
    // The lists' thread. What to tell comes back; null: nothing.
    std::unique_ptr<ExceptionsQuorvane> relireContacts();
    void chargerPreparations(const ExecutantLecture& executant = {});
    void sauverPreparations();
    // The stores an action may change, for enregistrerApresAction.
    enum MagasinModifie : int { MAGASIN_PREPARATIONS = 0x1, MAGASIN_CONTACTS = 0x2 };
    // What an action changed (MAGASIN_*), saved behind it, so that a kill
    // loses at most the action under way: the call returns at once, and the
    // save runs on a worker of the session's own (EnregistreurListes), one
    // at a time, the stores asked meanwhile merged into the next save. Each
    // is written as the quit writes it (digest first, nothing written when
    // unchanged; another program's file merged with this session's, see
    // FusionPreparations and FusionContacts; written aside and renamed). What it writes is taken from the lists
    // when it starts, on the lists' thread; nothing is held: the contacts
    // are taken as their bytes, and a preparation the save reads is freed
    // only once it has ended (ModelListeOperation::retenirLiberations),
    // each letter read under its own lock (Operation::verrouLettre) against
    // the sending thread's changes of it. While a sending runs its letters
    // are saved as they stand, the one in flight as of unknown outcome; the
    // save at the run's end adds the marks. A subscriber's only, on the
    // thread that owns the lists. Each store is tried whatever became of the
    // other; its failure (FICHIER_SAUVER_PREPARATIONS or FICHIER_OUVRIR when
    // the letters failed, else FICHIER_SAUVER_CONTACTS; what is not on the
    // disk in magasinsNonEnregistres) goes to the
    // follower set by setSuiviEnregistrements, else to the next
    // attendreEnregistrements; a failed save, or one the program's stop cut
    // (the store left as it was), leaves its stores to the next action's
    // save or the quit's. With 0, only what an earlier save left.
    void enregistrerApresAction(int magasins);
    // A save behind an action is under way (its end not yet taken on the
    // lists' thread).
    bool enregistrementEnCours() const;
    // On the lists' thread: until the saves asked so far have ended, each
    // started here as the previous one ends. True when every store asked is
    // written; false when one was stopped or failed (its stores wait for the
    // next save). The failure of one of them throws here when no follower
    // is set (setSuiviEnregistrements).
    bool attendreEnregistrements();
    // Before the process ends: the save under way, those asked since the
    // quit's own save (a sending's end told in a box's loop) and the
    // record's reads behind the lists end here; none is left on a worker
    // that the process's end would cut in the middle of what it uses; then
    // the record is closed. A save's error is not told: the quit's save told
    // its own.
    void terminerTravauxDeFond();
    // Called on the lists' thread as each save behind an action ends, with
    // its failure (borrowed: the caller frees it), or null when it wrote or
    // was stopped. Not for the ends a quit, a logout or a move waited for:
    // they write the same stores again and tell their own failure.
    using SuiviEnregistrement = std::function<void(ExceptionsQuorvane* erreur)>;
    void setSuiviEnregistrements(SuiviEnregistrement suivi);
    // The preparations an editor shows now (the compose wizards), on the
    // lists' thread: a letter another program deposited stays listed while
    // the user edits it (the change makes another letter of it).
    using LettresEditees = std::function<QList<const Operation*>()>;
    void setLettresEditees(LettresEditees editees) { m_lettresEditees = std::move(editees); }
    // The stores (MAGASIN_*) the last write of the lists (a save behind an
    // action, the quit's, a logout's) could not put on the disk; 0 once one
    // wrote them, and from the start of a quit's or logout's save. For the
    // words of a failed save: what is not on the disk.
    int magasinsNonEnregistres() const;
    // What the user deleted and the disk kept (RetraitsUtilisateur): tried
    // again at every save, whose failure it then is; for the words of that
    // failure and of the deletion's.
    QList<RetraitsUtilisateur::Refus> getRetraitsEnAttente(qsizetype premiers = -1) const;
    qsizetype nombreRetraitsEnAttente() const;
    // Received letters' files a pass of retirerReceptions could not remove
    // (SuppressionFichiers::Bilan::refuses), kept for the next saves' tries.
    void retenirRetraitsRefuses(const QList<RetraitsUtilisateur::Refus>& refus);
    // The rows come as their files say; what the record of the deposits
    // says of them follows (constaterEnArrierePlan).
    void chargerPreparationsPartagees();
    void sauverPreparationsPartagees();
    void synchroniserPreparationsPartagees();
    void chargerReceptions(const ExecutantLecture& executant = {});
    void sauverReceptions();
    // Saves the preparations first (a failure there throws, nothing moved;
    // written and not confirmed by the disk, the move goes on).
    // The edited preparations and those made from files come through as they are.
    // Moves every store (contacts, preparations, mass sending, received
    // letters). Refused before anything is written, and nothing moved:
    // 409 while a sending or a received letter's thread runs; 302 naming
    // the stores of the folder in use that could not be read whole; 303
    // naming those the new folder already holds. The copies and the read of
    // the moved letters run where `executant` says; stopped there, the move
    // is undone whole and comes back Arrete (the copies stay in the new
    // folder only when the program's stop cuts the undoing: the folder in use
    // keeps everything). A copy that fails, or a write the disk does not
    // confirm (a folder's sync refused) before the setting is switched,
    // undoes it whole: Echoue, with why. One the disk does not confirm after
    // it (the setting, the new preparations file) carries it through and
    // leaves the old folder whole beside the new one (ancienGarde). The lists change on this thread once every file is read,
    // with no event loop in between; the originals go last, each only while
    // it is still the file copied. The folder is shared: what another
    // program wrote into the old one meanwhile (a store or a letter written
    // again since its copy, or made since) goes to the new one, under its
    // own name where that is free, else beside as a version kept and told
    // (getVersionsGardees, and the next login).
    IssueDeplacement deplacerSauvegarde(const QString& nouveau, const QList<Operation*>& editees,
                                        const ExecutantLecture& executant = {});
    // The store files that could not be read since the last login and were
    // set aside under a name of their own (contacts, preparations, received
    // envelopes, a mass sending, the record of the deposits found damaged),
    // for the screens to tell the user.
    QStringList getFichiersMisDeCote();
    // What the user is told of the record of the deposits since the last
    // call, in their words, each once: it could not be read at a load, or
    // it was removed, replaced or missing and a new one took its place.
    QStringList prendreAvisRegistre();
    // What the session knows of the stores (m_magasins; each says there what
    // it does): a store set aside (mettreDeCote, listed in
    // getFichiersMisDeCote) or left in place (getFichiersNonMisDeCote, for
    // the screens to tell the user once; estLaisseEnPlace: a pickup writes
    // nothing over it), whether a store may be written over
    // (peutEcrireMagasin, traced; estMagasinConnu), and the state the session
    // knows it in.
    QString mettreDeCote(const QString& chemin, const QString& contexte);
    QStringList getFichiersNonMisDeCote() const;
    bool estLaisseEnPlace(const QString& chemin) const;
    bool peutEcrireMagasin(const QString& chemin) const;
    bool estMagasinConnu(const QString& chemin) const;
    std::optional<EmpreinteMagasin> empreinteFichierConnu(const QString& chemin) const;
    void marquerMagasinConnu(const QString& chemin);
    void marquerMagasinConnu(const QString& chemin, const EmpreinteMagasin& empreinte);
    // What the disk said of a store this session has just renamed into place,
    // and what the user is told of the writes it did not confirm, once per
    // folder (SAUVEGARDE_NON_CONFIRMEE; null: nothing to tell). Any thread.
    void noterValidation(const QString& chemin, const ValidationSauvegarde& validation);
    std::unique_ptr<ExceptionsQuorvane> avisNonConfirmes(const NonConfirmes& nonConfirmes);
    using VersionGardee = MagasinsConnus::VersionGardee;
    // The versions kept beside a changed store since the last login, with
    // those a session saved while no screen could tell (a stop, a quit) and
    // this login found noted: for the screens to tell the user, once.
    QList<VersionGardee> getVersionsGardees() const;
    // Adds the versions noted in the save folder by earlier sessions, of any
    // of the programs sharing it, to getVersionsGardees, and removes the note:
    // for a login whose screen tells the user (a login without one leaves the
    // note to the next).
    void lireVersionsGardeesNotees();
    // `dossier` is the letter's own folder, made when missing, in the folder
    // chosen for extractions (see exigerExtractionAccessible), which is
    // checked first.
    // Returns the paths of the files written, letter first: a name already
    // taken in the folder gives a numbered copy, so the received names do
    // not tell which files are the letter's. A letter already whole in
    // `dossier` (its folder, named by its number: the operator handed it out
    // again, see Document::nomsDejaExtraits) is the same letter: nothing is
    // written, the paths are those of its files there, `dejaEnregistree`
    // says so, and it leaves the list as an extracted one does.
    QStringList extraireCourrierEtPiecesJointes(Operation* reception, const QString& dossier,
                                                bool* dejaEnregistree = nullptr);
    // A deletion is an act on letters (ActesSurLettres) in three steps, so
    // that the screens wait for the record off the interface thread: the
    // act fixed when the user asks (acteSuppression*: the listed rows among
    // `operations`, null ones and those not listed skipped), noted in the
    // record (noterActe, never on the interface thread: it throws
    // ACTE_REFUSE, and nothing is done), then the rows still listed with
    // that letter taken out in one pass, their operations freed from the
    // event loop soon after (retirer*). supprimerPreparation(s) and
    // supprimerReception(s) do the three on the calling thread.
    ActesSurLettres::Acte acteSuppressionPreparations(const QList<Operation*>& operations) const;
    ActesSurLettres::Acte acteSuppressionReceptions(const QList<Operation*>& operations) const;
    void noterActe(const ActesSurLettres::Acte& acte);
    // A shared preparation's file goes with its row.
    void retirerPreparations(const ActesSurLettres::Acte& acte);
    void retirerReceptions(const ActesSurLettres::Acte& acte);
    // The received letters' files of the act, named where the letters are
    // now (from the rows, on their thread, once a move another program made
    // is followed), then the pass that removes them from `dossier`, the
    // pickup folder they were named in (any thread: ten thousand look-ups
    // belong on a worker): the only way a received letter's file goes, each
    // only while it is still the file this session read or wrote (another
    // program may have written that letter again). The pass may run where it
    // takes its time (a worker behind a progress box), once the record holds
    // the act.
    QStringList fichiersDesReceptions(const ActesSurLettres::Acte& acte);
    std::unique_ptr<SuppressionFichiers> suppressionDesReceptions(const QString& dossier,
                                                                 const QStringList& fichiers) const;
    void supprimerPreparation(Operation* operation);
    void supprimerPreparations(const QList<Operation*>& operations);
    // Their files removed on the calling thread (cut by a stop, the rest
    // removed at the next start).
    void supprimerReception(Operation* operation);
    void supprimerReceptions(const QList<Operation*>& operations);
    // The three steps with the pass returned, not run. Without
    // `noterSynchrone` (the session's end, letters not kept), what the record
    // refuses is traced only.
    std::unique_ptr<SuppressionFichiers> retirerReceptions(const QList<Operation*>& operations,
                                                           bool noterSynchrone = true);
    // One received letter's file, as retirerReceptions removes it.
    void supprimerFichierReception(const QString& chemin);

    // The pickup folder: save folder + "/" + "Enveloppes/Path_Releve".
    QString getRepertoireReleve() const;
    // The folder `dossier` (the pickup folder) as the files this session
    // opens there to read its letters later name it: one object per folder,
    // which every move of the save folder this session follows takes to the
    // new place (a letter read after it is read there; a move the session
    // makes reads its letters again from the new folder). From any thread.
    std::shared_ptr<DossierMobile> dossierMobile(const QString& dossier);
    // Runs `ecriture`, which writes into the save folder (a store, a received
    // letter, an acknowledgement's or a refusal's file, a note), once this
    // session has followed a move of that folder another program made, and
    // holds the folder meanwhile: no thread of the session follows a move
    // while it runs, so that the next following finds what it wrote. The
    // folder's paths are to be taken inside `ecriture`. From any thread;
    // called from inside another, it runs at once. `ecriture` must not wait
    // for another thread of the session (a following would wait for it).
    void ecrireDansSauvegarde(const std::function<void()>& ecriture);
    // The shared preparations folder: m_emplacementPartage + "/preparations".
    QString getRepertoirePartage() const;
    // The shared folder the user named, as taken at the login or at the
    // user's choice (or at its first use, when not there then), is gone (a
    // share cut, its disk unmounted): nothing is read as taken there, made,
    // moved or removed; exigerPartageAccessible raises FICHIER_OUVRIR
    // naming it ("n'est plus accessible"). One never seen is its first use:
    // made there.
    bool estPartagePerdu() const;
    void exigerPartageAccessible(const QString& contexte) const;
    // Whether a file name is that of a received envelope file: state type,
    // number of states and envelope number, then "Extensions/Enveloppe".
    static bool estNomEnveloppe(const QString& nom);

    // --- Preparation list ----------------------------------------------------

    Operation* ajouterPreparation(Enveloppe* enveloppe, bool depuisFichiers);
    Operation* ajouterPreparationDocument(int niveauService, int nature, const Destinataire& destinataire,
                                          const Fichier& courrier, const QList<Fichier*>& piecesJointes,
                                          const MetaDonnees& metaDonnees, int options,
                                          const InfosCourrierHybride& infos, int delaiPapier,
                                          QDateTime dateLimite, int niveauServiceRetour);
    Operation* ajouterPreparationFichiers(int niveauService, int nature, const Destinataire& destinataire,
                                          const QString& cheminCourrier, const QStringList& cheminsPiecesJointes,
                                          const MetaDonnees& metaDonnees, int options,
                                          const InfosCourrierHybride& infos, int delaiPapier,
                                          QDateTime dateLimite, int niveauServiceRetour);
    Operation* remplacerPreparation(Operation* ancienne, int niveauService, int nature,
                                    const Destinataire& destinataire, const QString& cheminCourrier,
                                    const QStringList& cheminsPiecesJointes, const MetaDonnees& metaDonnees,
                                    int options, const InfosCourrierHybride& infos, int delaiPapier,
                                    QDateTime dateLimite, int niveauServiceRetour);
    // The letter of `operation` changed in place by `changement` (recipient,
    // options, metadata), under its lock: another letter from then on (see
    // Enveloppe::nouvelleVersion), as remplacerPreparation makes it. Both
    // count once the record holds the correction (CorrectionsProvisoires).
    void modifierPreparation(Operation* operation, const std::function<void(Enveloppe&)>& changement);
    // Letters of the list changed in place at once (Zomek's association
    // over the list): the corrections all noted in the record in one
    // transaction before any letter changes, or none (CORRECTION_REFUSEE).
    // The caller holds the list (a pass) or checked it is not held.
    void corrigerPreparations(const QList<CorrectionsProvisoires::EnPlace>& corrections);

    // --- Sign and send -------------------------------------------------------

    // The refusal (409, see RetenueListes::estRefus) of whatever would free,
    // replace or move the preparations or the contacts, or start a sending
    // or an editor over them, while a pass holds them; before anything is
    // changed.
    void refuserSiListesRetenues(const QString& lieu) const;
    // The checks of signerEtEnvoyerPreparations, then the sending thread.
    // Its letters are fixed here, on the asking thread, by identity: the rows
    // handed over (every row when none is), as they stand now. A letter made
    // while it runs waits for the next sending. The thread waits for the
    // save behind an action under way, if any, before it changes a letter.
    bool lancerSignatureEtEnvoi(const QString& cheminCertificat, const char* motDePasse);
    // Rights, signing means, credits; true when the credits suffice, false
    // when they do not but overrun is allowed. The credits needed are those of
    // the selected preparations unless the caller names its own need (a mass
    // sending checks recipients x its letter's credits).
    bool signerEtEnvoyerPreparations(const QString& cheminCertificat, const char* motDePasse,
                                     int creditsNecessaires = -1);
    // A fresh proof of origin for one envelope; the envelope changed under
    // `verrouLettre` when given (its preparation's, see
    // Operation::verrouLettre).
    void signerEnveloppe(Enveloppe* enveloppe, QMutex* verrouLettre = nullptr);
    // Signs the decimal text of a number; the caller owns the result.
    PKCS7* signerNumero(const QString& cheminCertificat, const char* motDePasse, qint64 numero);
    int calculerCreditsNecessaires();
    void deduireCredits(int n);
    // Wipes the certificate pass phrase kept for a sending and forgets its
    // certificate file (a mass sending signs once, then needs neither).
    void effacerMotDePasseCertificat();
    // The deposit exchange (105) of one envelope with the account's
    // credentials, and the token for the levels that need it; the caller owns it.
    Echange* creerDepot(const Enveloppe& enveloppe) const;
    // "Transfert/Depot/Nbr_Essais" as an unsigned decimal; 0 when absent or not
    // a number. N gives N - 1 attempts, never fewer than one.
    static unsigned nombreEssaisDepot();
    // The server's code, the first qint32 of a reply's payload; nullopt
    // without a reply or payload.
    static std::optional<qint32> codeDeLaReponse(Echange* reponse);

    // --- The deposit gate ----------------------------------------------------

    // The record of the deposits (see RegistreDepots) of this user: in the
    // user's settings folder, shared by the programs, the same whatever the
    // save folder.
    std::shared_ptr<RegistreDepots> getRegistreDepots() const;
    // The one way a letter's deposit frame goes to the operator, for every
    // route, and what the record says of letters (SessionRegistre, which says
    // how).
    using Depot = SessionRegistre::Depot;
    Depot deposer(const std::function<Connexion&()>& connexion, Echange& demande, const Enveloppe& lettre,
                  const IdentiteLettre& identite, bool renvoiConfirme, bool& peutEtreDeposee,
                  const std::function<void()>& pendantAttente = {}, const std::function<void()>& remise = {});
    QList<RegistreDepots::Constat> constaterDepots(const QList<const Enveloppe*>& lettres);
    QList<RegistreDepots::Constat> constaterIdentites(const QList<const Enveloppe*>& lettres,
                                                      const QList<IdentiteLettre>& identites);
    RegistreDepots::Constat constaterDepot(const Enveloppe& lettre, const IdentiteLettre& identite);
    // A preparation takes what the record says of its letter: deposited, it
    // is sent with its number; possibly deposited, it is of unknown outcome.
    // With `incertaineSiRien`, one the record knows nothing of is of unknown
    // outcome too (its store's mark was damaged), and one the record can say
    // nothing of (damaged or unreadable) is told as its store's damage.
    // Throws nothing.
    static void appliquerConstat(Operation* operation, const RegistreDepots::Constat& constat,
                                 bool incertaineSiRien = false);
    // The automation's letter, once its caller has the answer; a letter
    // corrected, in the record before it counts (ActesSurLettres: throws
    // ACTE_REFUSE when the record cannot take it).
    void retirerDuRegistre(const Enveloppe& lettre);
    // What the record says of these rows, read on a worker (it may wait for
    // another program, and the interface thread does not) and applied to
    // those still listed, with the same letter, from this object's thread's
    // event loop: no loop runs here meanwhile. The gate asks again before any
    // deposit. Session-wide: the Session's end waits for the reads. A row of
    // `partagees` gave up the identity it shared with another (see
    // IdentitesRepetees): it is in doubt while the record may hold that one
    // at the operator.
    void constaterEnArrierePlan(const QList<Operation*>& operations,
                                const QHash<const Operation*, IdentiteLettre>& partagees = {});
    // The reads constaterEnArrierePlan started have all ended (tests).
    bool attendreConstats(QDeadlineTimer delai = QDeadlineTimer(QDeadlineTimer::Forever));

    // --- Pickup, acknowledgement signing and refusal -------------------------

    QList<QStringList> demanderLocalisationsAbonne();
    // The list of locations of a 209 reply (Qt's stream form of a list of text
    // lists), read without reserving room for the announced counts: a corrupt
    // count must end as an empty list, not as an allocation of gigabytes. A
    // list cut short is dropped whole, as Qt's own reader does.
    static QList<QStringList> lireLocalisations(QDataStream& flux);
    // The pickup of one location on a connection of its own, acknowledged
    // and nothing kept when the letter handed out is one of `lettres` (their
    // digests, EmpreinteLettreRecue): a letter the user no longer lists,
    // handed out again. Any other letter under that number is left waiting
    // at the operator (AutreLettre), for a pickup that writes and lists it.
    // Throws nothing.
    enum class AccuseSansGarder { Accusee, AutreLettre, NonAccusee };
    AccuseSansGarder accuserSansGarder(const QStringList& localisation, const QList<QByteArray>& lettres);
    // `suivis` as lancerReleve's, for the pickups it starts.
    bool demanderReleveInvite(qint64& numero, Profil& identite, QString& texte,
                              QList<std::shared_ptr<SuiviOperation>>* suivis = nullptr);
    // Starts one pickup per location that the operator may not know picked
    // up: a letter the record holds acknowledged, or the list holds, that the
    // operator lists past its pickup is not asked for again (a listed row read
    // from its file is given its location, to be signed); one the user
    // deleted or extracted that the operator still lists waiting (its
    // acknowledgement lost) is acknowledged again, never listed again.
    // Called from another thread than the receptions model's, it returns once
    // the rows are in the model (that thread must be running its event loop).
    // `suivis`, when given, receives what a waiter holds of each pickup
    // started (SuiviOperation), in their order: a row the user deletes
    // meanwhile frees its operation, never that.
    void lancerReleve(QList<QStringList>& localisations,
                      QList<std::shared_ptr<SuiviOperation>>* suivis = nullptr);
    // A pickup has brought the letter `releve` holds again: the rows of that
    // letter read from their files, waiting for the acknowledgement, and
    // those whose file the new one took, give way to it, and their files
    // unless the new one has their name. `retrouvee`: the file held that
    // letter whole already and was not written; a row that lists it then
    // stays and the new row leaves. Called on the pickup's thread; rows
    // leave on the model's.
    void remplacerLettresEnAttente(Operation* releve, bool retrouvee);
    void releverRecommande(PKCS7* arSigne, Operation* operation);
    void refuserRecommande(Operation* operation);
    // A received letter's fate in the user's record (see
    // RegistreDepots::noterRecues). `synchrone` (what the user did): on the
    // disk before this returns, and throws when it cannot be; otherwise a
    // failure is traced only (the list and the operator's list still tell).
    void noterRecues(const QList<RegistreDepots::LettreRecue>& lettres, RegistreDepots::AccuseRecue accuse,
                     RegistreDepots::SortRecue sort, bool synchrone);
    // A received letter as the record knows it: handed out under `numero`
    // by this session's operator (its front-end servers) to its account,
    // and what it is (EmpreinteLettreRecue).
    RegistreDepots::LettreRecue lettreRecue(qint64 numero, const QByteArray& empreinte) const;
    RegistreDepots::LettreRecue lettreRecue(const Operation& reception) const;
    // Before a letter's acknowledgement is signed or refused, on its
    // operation's thread: its pickup confirmed at the operator, picked up
    // and acknowledged again first when the operator still lists it to pick
    // up (`empreinte`: what the letter is; another letter under its number
    // is not acknowledged). Throws NON_RELEVEE when the operator still does
    // after that.
    void assurerReleveConfirmee(qint64 numero, const QString& adresse, int etatAttendu, const QString& texte,
                                const QByteArray& empreinte);
    // What the user is told to do when the operator holds a letter to sign
    // as still to pick up (NON_RELEVEE's first parameter, after its words).
    static const QString CONSEIL_NON_RELEVEE;

    // --- Registration and prepaid return --------------------------------------

    // The registered recipient, owned by the caller.
    Destinataire* demanderInscription(Destinataire* destinataire, const QString& motDePasse, Fichier* ficheFaceAFace,
                                      bool nationaliteEtrangere, const QDate& dateValidite,
                                      const QList<int>& justificatifs);
    void envoyerPrepaye(qint64 idReleveT, const QString& codeValidation);

protected:
    // The sending run: signs and deposits the selected preparations.
    void run() override;

private:
    // One letter's deposit through the gate (deposer), sent again while the
    // operator refuses it, `essais` as nombreEssaisDepot gives them: the
    // sending run's and the prepaid return's. Each attempt goes on the
    // connection `connexionDeLEssai` gives, which stays the caller's: the
    // operation shows it for that attempt only (Operation::ConnexionPretee),
    // and no longer once the attempt ends, whichever way; `enAttente` runs with the attempt's number while its reply is awaited,
    // `abandon` when an attempt throws. The last reply is left in `reponse`.
    // A refusal past the last attempt throws; a deposit leaves the operation
    // sent, with the operator's number and no error or doubt left, as does a
    // letter the record says deposited already (false then: nothing was sent).
    bool deposerAvecEssais(Operation* operation, int ligne, Echange& demande, bool confirme, unsigned essais,
                           bool& reponseAttendue, std::unique_ptr<Echange>& reponse,
                           const std::function<ConnexionClient&()>& connexionDeLEssai,
                           const std::function<void(unsigned essai)>& enAttente = {},
                           const std::function<void()>& abandon = {});
    // Signs a fixed text with the means at hand and checks the signer
    // against the account's registered certificate (takes the PKCS#7 over).
    void verifierSignataire(PKCS7* pkcs7);
    PKCS7* signerDonnees(QIODevice* donnees, int methode, const QString& cheminCertificat, const char* motDePasse);

    // A setting of the user's subscriber file (see the isolated session
    // above), and that file's folder.
    QString parametreAbonne(const QString& cle) const;
    QString cheminAbonne() const;

    void copierMotDePasse(const char* source);
    void copierMotDePasse(const QString& source);
    void effacerMotDePasse();
    void chargerIdentifiantsMemorises();
    void viderProfils();
    void viderModelesLocaux();
    // Logs the subscriber in unless the account data are already known.
    void assurerAuthentification();
    void authentifierFortement(int typeAbonne, int typeInvite, qint64 numero,
                               const std::function<void(QDataStream&)>& ecrirePreuve);

    // Front-end order: the current order, and moving one that failed to the back.
    QStringList ordreFrontaux() const;
    void mettreEnReserve(const QString& adresse);

    // What the saves of the lists write, taken on the lists' thread
    // (prendre...), then written on any thread (ecrire...).
    struct PreparationsAEcrire;
    struct ContactsAEcrire;
    // With `avecDeposees`, the letters sent since the login too (an action's
    // save: a kill must not lose what was sent); the quit's leaves them out.
    PreparationsAEcrire prendrePreparations(bool memeSansMemorisation, const QList<Operation*>& exclues,
                                            bool avecDeposees = false) const;
    // Each writer of a store adds to `nonConfirmes` what it renamed into place
    // and the disk did not confirm, also when it throws afterwards (302 for
    // letters left out): its caller tells it once the act is done.
    // A store another program wrote since: merged first (SessionFusion.cpp).
    void ecrirePreparations(const PreparationsAEcrire& aEcrire, NonConfirmes& nonConfirmes);
    void ecrirePreparationsTelles(const PreparationsAEcrire& aEcrire, NonConfirmes& nonConfirmes);
    // Another program's file, or its removal, at `chemin` since this session
    // read or wrote it (m_magasins.estChangeParUnAutre): the merges read it
    // whole (false or none when they cannot), know the store as that file,
    // and list what the other changed.
    struct FusionLettres;
    bool fusionnerPreparations(const PreparationsAEcrire& aEcrire, const QString& chemin, FusionLettres& fusion);
    void listerFusion(std::shared_ptr<FusionLettres> fusion);
    std::optional<ContactsAEcrire> fusionnerContacts(const ContactsAEcrire& aEcrire, const QString& chemin,
                                                     FusionContacts::Issue& issue);
    void listerFusion(const FusionContacts::Issue& issue);
    // CONTACTS_EN_DOUBLE naming the contacts merges kept twice, once.
    std::unique_ptr<ExceptionsQuorvane> avisContactsEnDouble();
    // Another program wrote the store at `chemin` or took it away since this
    // session read it (its sending marked the letters it sent, its quit
    // removed them): of the letters this session would write as to send or
    // in doubt, those the record now knows deposited. They are not written
    // back, neither into the store nor beside it: nothing in them is to
    // send or to take back, and the next start would list them again, sent.
    // The record is asked only then: the quit's save runs on the interface
    // thread. One it cannot read keeps them all, the safe side.
    QSet<const Operation*> deposeesParUnAutre(const PreparationsAEcrire& aEcrire, const QString& chemin);
    // Of the letters the user changed, those a version before of which the
    // record holds possibly deposited (another program read it before the
    // change): written in doubt, with the reason's code, and their rows
    // marked. One the record cannot tell of is written as it stands.
    QHash<const Operation*, qint32> versionsAnterieuresDeposees(const PreparationsAEcrire& aEcrire);
    // Those rows, left out of the store written, taken out of the list.
    void retirerDeposeesAilleurs(const PreparationsAEcrire& aEcrire, const QSet<const Operation*>& deposees);
    ContactsAEcrire prendreContacts() const;
    void ecrireContacts(const ContactsAEcrire& aEcrire, NonConfirmes& nonConfirmes);
    // Contacts then preparations, each failure under the code the screens
    // tell it by (see sauvegarder); written whole and not confirmed by the
    // disk, SAUVEGARDE_NON_CONFIRMEE at the end (avisNonConfirmes).
    void ecrireListes(const std::optional<ContactsAEcrire>& contacts,
                      const std::optional<PreparationsAEcrire>& preparations);
    void ecrireListesSuivies(const std::optional<ContactsAEcrire>& contacts,
                             const std::optional<PreparationsAEcrire>& preparations, NonConfirmes& nonConfirmes);
    // The save behind an action of the stores `magasins`, taken now (see
    // enregistrerApresAction), and its end.
    EnregistreurListes::Travail prendreEnregistrement(int magasins);
    void finEnregistrement(int magasins, ExceptionsQuorvane* erreur, bool arrete, bool signaler);
    // The saves behind the actions held (the one under way ended first)
    // while what is held writes the same stores itself or frees what a save
    // reads.
    [[nodiscard]] std::unique_ptr<EnregistreurListes::Suspension> suspendreEnregistrements();
    // This session's version kept beside the store at `chemin` goes: what it
    // holds now is nothing of the user's to keep (see ecrirePreparations).
    ValidationRetrait retirerVersionGardee(const QString& chemin);

    // The loads as a login runs them. The public ones first look for their
    // own store's interrupted saves; here the contacts' load looks for none,
    // and the preparations' looks for those `motifSauvegardes` names (as
    // supprimerSauvegardesInterrompues takes it) where its read runs: both
    // stores' in one listing of a save folder that may hold ten thousand
    // received letters.
    void chargerMagasinContacts();
    void chargerMagasinPreparations(const ExecutantLecture& executant, const QString& motifSauvegardes);
    void mettreDeCotePreparationsEndommagees(const QString& chemin);
    static IdentitesRepetees donnerIdentites(const QString& magasin, const QList<Enveloppe*>& enveloppes,
                                             QList<IdentiteLettre> identites);
    // What the record says of the identities the rows of `repetees` shared,
    // each asked with its row's letter; "may be at the operator" for each
    // when it cannot be read. Off the interface thread, as the load's.
    QList<RegistreDepots::Constat> constaterRepetees(const IdentitesRepetees& repetees,
                                                     const QList<const Enveloppe*>& lettres);
    // The rows that shared an identity, in doubt while any of them may be
    // the one the record holds possibly deposited (`constats`, from
    // constaterRepetees) or their store marked one so (`annexe`).
    static void appliquerRepetees(const QList<Operation*>& operations, const IdentitesRepetees& repetees,
                                  const QList<RegistreDepots::Constat>& constats, const AnnexeMagasin& annexe);
    QList<RegistreDepots::Constat> constaterAuChargement(const QList<const Enveloppe*>& lettres);
    // The record's damages found since, by whichever route of this process
    // read or wrote it: a damaged database among the files set aside, the
    // others as notices. Each damage puts in doubt the letters made before
    // it: the rows listed ask the record again (constaterEnArrierePlan),
    // from this object's thread's event loop.
    void recueillirAvariesRegistre();
    struct LecturePreparations;
    // The marks a load gives the letters a read of the store found.
    static void appliquerLecture(const QList<Operation*>& operations, const LecturePreparations& lecture);
    void lirePreparations(const QString& chemin, QThread* destination, LecturePreparations& lecture);
    // The pickup folder's letters read off the session (a worker may run it),
    // then listed on the session's thread.
    struct LectureReceptions;
    void lireReceptions(const QString& dossier, QThread* destination, LectureReceptions& lecture);
    void listerReceptionsLues(const QString& dossier, LectureReceptions& lecture, bool faite);
    // Takes out of `lecture` the letters the record holds deleted or
    // extracted (lireReceptions found them); returns their files.
    static QStringList ecarterRecuesParties(LectureReceptions& lecture);
    // A load that throws leaves its store noted unreadable (see
    // mettreDeCoteIllisibles). `charger` returns whether it read the store
    // whole: only then, or when there is no store, is it marked read. A
    // loader that handled damage itself returns false and the store keeps
    // whatever mark setting it aside left.
    void chargerMagasin(const QString& chemin, const std::function<bool()>& charger);
    void mettreDeCoteIllisibles();
    // After a save of the store at `chemin` into `cible`
    // (m_magasins.cibleSauvegarde), written as `ecrit`. A version kept beside the store is traced and noted
    // in the save folder (a stop or a quit leaves no screen to tell); the next
    // login that can tell the user reads the note back and removes it
    // (lireVersionsGardeesNotees).
    void noterSauvegarde(const QString& chemin, const QString& cible, const EmpreinteMagasin& ecrit);
    // Tells the user of `version`, kept instead of `magasin`: now through
    // getVersionsGardees, and at the next login through the save folder's note.
    void noterVersionGardee(const QString& magasin, const QString& version);
    // Another program moved the save folder during this session (the
    // subscriber's setting changed in its file): the session goes on in the
    // new folder, where the next login reads. What it knew of each store
    // goes along with it, and the files of its own left behind follow;
    // the new folder's stores, copies this session never read, are kept as
    // another program's. Whether the folder had moved. From any thread (a
    // pickup's follows before it writes its letter), one at a time, never
    // while another writes into the folder (ecrireDansSauvegarde); nothing
    // on a thread that holds the folder already.
    bool suivreDeplacementSauvegarde();
    // The same, the passage held exclusive by the caller; the setting read
    // again now.
    bool suivreDeplacementEnTenant();
    // The folders of `ancien` that name this session's letters' files
    // (dossierMobile) are now in `nouveau`, where the move another program
    // made took the files: each letter is read there, and the very file or
    // the copy of the bytes read known as this session's, to remove it.
    void suivreReceptionsDeplacees(const QString& ancien, const QString& nouveau);
    // The setting just written for this session's save folder, read back
    // from its login's file as what this session last wrote there.
    void retenirEmplacementEcrit();
    // A file of this session's own left in the old save folder (`source`)
    // goes to `cible` in the new one, as the move carries another program's
    // (see SessionMagasinsDeplacement.cpp): this session knows it there, or
    // beside as its own version. Written again meanwhile by another program,
    // it is theirs, and kept and told as such.
    void emporterFichierPropre(const QString& source, const QString& cible);
    // deplacerSauvegarde's steps, in their order (SessionMagasinsDeplacement.cpp).
    struct Deplacement;
    void refuserDeplacementImpossible(const QString& nouveau);
    Deplacement planifierDeplacement(const QString& nouveau);
    void porterFichiers(Deplacement& deplacement);
    void defaireDeplacement(const Deplacement& deplacement);
    void adopterMagasinsPortes(const Deplacement& deplacement);
    bool basculerEmplacement(const QString& nouveau, bool* surLeDisque);
    void retirerOriginaux(const Deplacement& deplacement);
    // A new login or a logout: no store is known read any more.
    void oublierMagasins();
    // Saves the store at `chemin` as `ecrire` writes it onto a stream: into
    // m_magasins.cibleSauvegarde's file, renamed over it once whole. Nothing
    // is written when those bytes are the ones the session read there or last
    // saved (it changed nothing), nor beside a store another program changed
    // when they are that store's bytes. `codeOuverture` and `codeEcriture` are raised
    // when the file cannot be opened, or written whole. When `versionUtile`
    // says false, asked only where the bytes would go beside another
    // program's store (what they hold is nothing the user would take back:
    // letters sent, see ecrirePreparations), no version is kept there, and
    // this session's earlier one there goes.
    // True when the store itself now holds what the session holds
    // (unchanged, or written there); false when it was kept beside another
    // program's file, or not written.
    // The store at `chemin` goes, this session keeping nothing in it: only
    // while it is as the session knows it (peutEcrireMagasin; another
    // program's is left, and counts as gone). A refusal leaves the store
    // known as it was, and waiting in m_retraits until its next save.
    ValidationRetrait retirerMagasin(const QString& chemin);
    // The shared preparations' files the user deleted, off the disk; those
    // the disk keeps wait for the next save, and no load lists them again.
    void supprimerFichiersPartages(const QStringList& chemins);
    // The store's own removal (retirerMagasin, retirerVersionGardee) that
    // the disk refused fails the save: 304, naming what stays.
    static void leverSiRetraitRefuse(const ValidationRetrait& retrait, const QString& fonction);
    // A file renamed into place that the disk did not confirm is added to
    // `nonConfirmes`, for the caller to tell.
    bool enregistrerMagasin(const QString& chemin, int codeOuverture, int codeEcriture, const QString& fonction,
                            const std::function<void(QDataStream&)>& ecrire, NonConfirmes& nonConfirmes,
                            const std::function<bool()>& versionUtile = {});
    // The preparations file as sauverPreparations writes it, without the
    // `exclues`; with memeSansMemorisation, also when they are not kept
    // between sessions. A letter whose contents cannot be read is left out,
    // the others written; the file as the session knew it goes aside first
    // (mettreDeCote), and 302 names the letters, the store and that file once
    // the store is written. Into the save folder another program moved, once
    // followed (ecrireDansSauvegarde). What the disk did not confirm comes
    // back, untold: sauverPreparations tells it, a move says it in its words.
    NonConfirmes ecrirePreparations(bool memeSansMemorisation, const QList<Operation*>& exclues);
    // extraireCourrierEtPiecesJointes, the folder held.
    QStringList extraireEtRetirer(Operation* reception, const QString& dossier, bool* dejaEnregistree);
    static bool creerFichierPartage(const QString& dossier, QFile& fichier);
    // The folder established for extractions that holds `dossier` (itself or
    // one above) looked at again: gone, its path; none established, `dossier`
    // is taken now (its first use).
    std::optional<QString> extractionPerdue(const QString& dossier) const;
    // A shared letter whose reply was lost: its file in the shared folder
    // says so to whoever reads it next (see AnnexeMagasin).
    void marquerFichierPartageIncertain(const Operation* operation);

    static QFileInfoList listerEnveloppes(const QString& dossier);
    static bool estDossierListable(const QString& dossier);
    // A subscriber's letter still to sign: its file stays whether or not
    // the received letters are kept, until a pickup brings it again.
    static bool attendSonAccuse(const Operation* operation);
    // The stores of a save folder found in `dossier`, by absolute path.
    static QStringList magasinsPresents(const QString& dossier);
    QString cheminContacts() const;
    QString cheminPreparations() const;

    const bool m_isolee;
    QStringList* m_serveursFrontaux;
    QString* m_cheminCertificat;
    // The three under m_verrouEmplacement: every thread reads them.
    QString* m_emplacementSauvegarde;
    // "Preferences/Emplacement_Sauvegarde" as this session last read or
    // wrote it: another value in the file is another program's move (the
    // folder in use may differ from it by choice, see setEmplacementSauvegarde).
    QString m_emplacementSauvegardeLu;
    // The login whose settings file names the save folder, from the login to
    // the logout (the login itself may be forgotten before, at a save).
    QString m_loginSauvegarde;
    mutable QMutex m_verrouEmplacement;
    // The save folder as first seen (under m_verrouEmplacement).
    mutable DossierEtabli m_sauvegardeEtablie;
    // The shared folder (m_emplacementPartage) as established.
    mutable DossierEtabli m_partageEtabli;
    // The folders extractions wrote into, by their clean absolute paths, as
    // established (see exigerExtractionAccessible).
    mutable QHash<QString, DossierEtabli> m_extractionsEtablies;
    // Held shared by each write into the save folder, exclusive by the
    // following of a move (ecrireDansSauvegarde, suivreDeplacementSauvegarde).
    QReadWriteLock m_passageSauvegarde;
    // The folders that name the files this session reads its letters from
    // (dossierMobile), as long as a file opened there lives.
    QList<std::weak_ptr<DossierMobile>> m_dossiersMobiles;
    QMutex m_verrouDossiersMobiles;
    QString* m_emplacementExtraction;
    QString* m_emplacementPartage;
    QString* m_login;
    char* m_motDePasse;
    ModelListeContact* m_contacts;
    ModelListeOperation* m_preparations;
    ModelListeOperation* m_receptions;
    ModelProgressionTotale* m_progressionTotale;
    // The rows handed over for the next sending, and the letters of the
    // last run.
    SelectionEnvoi m_envoi;
    bool m_abonne = false;
    Profil* m_profil;
    Profil* m_profilCertificat;
    QString* m_numeroSerieCertificat;
    QString* m_emetteurCertificat;
    int m_creditsDisponibles = -1;
    int m_droits = 0;
    int m_typeCompte = 0;
    int m_statutCompte = 0;
    QDateTime* m_dateAuthentification;
    QString* m_jeton;
    char* m_motDePasseCertificat;
    QString* m_cheminCertificatSignature;
    X509* m_certificat = nullptr;
    EVP_PKEY* m_clePrivee = nullptr;

    mutable QRecursiveMutex m_verrouEtat;
    QMutex m_verrouLogin;
    // In force on the sending run's thread for its channels.
    const std::shared_ptr<Interruption> m_interruptionEnvoi;
    // Operations taken out of the preparations list by a synchronisation while
    // a composition window may still hold them; freed with the Session.
    QList<Operation*> m_operationsRetirees;
    // The sending thread holds the preparations list (ListeRetenable) from its
    // start to the end of its run.
    std::atomic<bool> m_retenueParEnvoi{false};
    std::atomic<int> m_magasinsNonEnregistres{0};
    RetraitsUtilisateur m_retraits;
    // The saves behind the actions (lists' thread), and where their ends
    // are told; a failure nobody follows waits for attendreEnregistrements.
    std::unique_ptr<EnregistreurListes> m_enregistreur;
    SuiviEnregistrement m_suiviEnregistrements;
    LettresEditees m_lettresEditees;
    std::unique_ptr<ExceptionsQuorvane> m_erreurEnregistrement;
    // What the session knows of the stores, read by a mass sending's thread
    // when it saves too (under a lock of its own).
    MagasinsConnus m_magasins;
    // The preparations the last save of their store wrote there, by address:
    // a letter that cannot be read at the next save may be in that file
    // (an address taken again by a later letter only sets a file aside for
    // nothing). And those it left out, unreadable, each with the file set
    // aside then, if any, that holds it.
    QSet<const Operation*> m_preparationsEcrites;
    QList<QPair<QPointer<const Operation>, QString>> m_preparationsIllisibles;
    // For the merges; the contacts kept twice, until told (under their lock:
    // a save behind an action merges on its worker).
    FusionPreparations m_fusionPreparations;
    FusionContacts m_fusionContacts;
    // The contacts store relireContacts could not read, as it then stood: told once.
    std::optional<EmpreinteMagasin> m_carnetIllisibleDit;
    QStringList m_contactsEnDouble;
    mutable QMutex m_verrouContactsEnDouble;
    // avisNonConfirmes thrown, for the saves whose failure is their box.
    void direNonConfirmes(const NonConfirmes& nonConfirmes);
    // The record of the deposits as this session uses it.
    SessionRegistre m_depots;
    // The workers of constaterEnArrierePlan still reading.
    std::vector<std::unique_ptr<QThread>> m_constats;
};

QDataStream& operator<<(QDataStream& flux, const Session& session);
QDataStream& operator>>(QDataStream& flux, Session& session);
