#pragma once

#include "ui_Trel.h"

#include "exchange/ActesSurLettres.h"

#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QString>

#include <functional>

class Batch;
class CibleOperations;
class DialogAboutQuorvane;
class DialogBatch;
class DialogCarnetAdresses;
class DialogCertificat;
class DialogConfigProxy;
class DialogLogin;
class DialogMiseAJour;
class DialogPreferences;
class DialogReleveInvite;
class ExceptionsQuorvane;
class MiseAJour;
class NonConfirmes;
class Operation;
class PopUpReleve;
class QMenu;
class QSystemTrayIcon;
class Session;
class TabEnvoi;
class TabInscription;
class TabReception;
class ThreadReleveAbonne;
class WizardComposer;
class Destinataire;
class WizardGenAPI;
class WizardInscription;

// The main client window and a process-wide singleton. It owns the business
// session and every long-lived window of the client (account dialogs, update
// manager and dialog, tabs, tray icon, pickup thread and popup, mass-sending
// monitor), and holds the central error display that every screen, worker
// thread and start-up reports to.
//
// Built by the first Trel::instance() on the interface thread; it lives until
// the process ends (its close ends the process through ServicesBureau).
// Logged out: window and tray hidden, login dialog shown; logged in:
// initialiser() has run. Logout and quit first stop the session's sending,
// the pickup thread and the pickup operations and wait for them.
class Trel : public QMainWindow
{
    Q_OBJECT

public:
    // The singleton, built on the first call. Only the interface thread
    // builds it: from another thread, null until it exists.
    static Trel* instance();
    static Session* getSession();
    // "." when a folder "config" exists in the current folder, else the
    // folder of the organisation's system-scope settings file + "/Trel".
    static QString getRepertoireConfiguration();
    // The running version given to the update manager: the program version,
    // or "MiseAJour/Version_Distribution" when that is greater.
    static QString versionCourante();

    // --- Central display (any thread for afficherException) -----------------

    // Shows the exception (null allowed). On the interface thread the box runs
    // before the call returns and the caller keeps the exception. From another
    // thread the call returns at once, the display takes the (heap) exception
    // over and frees it once shown, and the window is built on the interface
    // thread if it does not exist yet.
    static void afficherException(ExceptionsQuorvane* exception);
    // Modal box without parent: icon 1 information, 2 warning, 3 critical;
    // an empty detailed text shows no details.
    static void afficherMessage(int icone, const QString& titre, const QString& texte, const QString& details);
    // A failed write of the preparations or the contacts (a save behind an
    // action, a logout's, the quit's: `sortie`), told as what is not on the
    // disk, why, and when it will be written, with what the user deleted
    // and the disk kept (Session::getRetraitsEnAttente); false, and nothing
    // shown, for any other error, which the caller shows as such. With
    // `quitter` (the quit's), the box is the one question whether to quit
    // all the same, "No" by default, its answer there; with `deconnexion`
    // too, whether to log out all the same. Interface thread.
    static bool afficherEchecEnregistrement(const ExceptionsQuorvane* erreur, bool sortie, bool* quitter = nullptr,
                                            bool deconnexion = false);
    // What the user has just deleted and the disk kept, told at once (a
    // deletion of received letters); nothing when nothing is kept.
    static void afficherRetraitsRefuses();
    // An act on letters the record of their fate refused (ACTE_REFUSE, see
    // ActesSurLettres), titled `titre`: what was not done, why, what to do.
    static void afficherActeRefuse(const ExceptionsQuorvane& refus, const QString& titre);
    // Files an act wrote (a mass sending's "batch.dat", a move's) that the
    // disk did not confirm, told once per folder (Session::avisNonConfirmes)
    // once the act is done; nothing else. Interface thread.
    static void afficherNonConfirmes(const NonConfirmes& nonConfirmes);
    // The store files set aside because they could not be read, named for
    // the user in one warning box; nothing when the list is empty.
    static void afficherMisDeCote(const QStringList& fichiers);
    // The store files that could be neither read whole nor set aside: left
    // as they are, and this session's changes to them are not saved.
    static void afficherNonMisDeCote(const QStringList& fichiers);
    // What the session tells of the record of the deposits (it cannot be
    // read, or a new one took its place: Session::prendreAvisRegistre), one
    // warning box each, in the user's words; nothing when the list is empty.
    static void afficherAvisRegistre(const QStringList& avis);
    // The session's synchronisation of the shared preparations; the shared
    // files it could not read (and left in place) are named once, whichever
    // way it ends. Its exceptions go through to the caller; once it is done,
    // the preparations are saved (enregistrerApresAction).
    static void synchroniserPreparationsPartagees(Session* session);
    // The stores another program changed while a session used them, each
    // with the file beside it that holds that session's version (store,
    // version); nothing when the list is empty.
    static void afficherVersionsGardees(const QList<QPair<QString, QString>>& versions);
    // The warning of an action refused while a pass holds the list it would
    // change; the display of that refusal's exception shows it too.
    static void avertirTraitementEnCours(QWidget* parent);
    // A tray balloon "Quorvane", nothing before the tray icon exists.
    static void afficherNotification(const QString& texte);
    // The balloon of a pickup's new letters: "Un nouveau courrier", the
    // number followed by " nouveaux courriers", nothing for none.
    static void annoncerNouveauxCourriers(int nombre);
    // True (after a warning box) in a guest session: the caller stops.
    static bool bloquerModeInvite();

    // Whether this process was started again through the outside proxifier
    // (start-up takes the "proxifie" marker before it drops it from the
    // arguments): its close then ends the event loop instead of the process.
    static void setProxifie(bool proxifie);
    static bool estProxifie();

    ~Trel() override;

    DialogLogin* getDialogLogin() const { return m_dialogLogin; }
    DialogCertificat* getDialogCertificat() const { return m_dialogCertificat; }
    // The address book; its initialiser (run by initialiser) loads the
    // contact files loaded at start.
    DialogCarnetAdresses* getDialogCarnetAdresses() const { return m_dialogCarnetAdresses; }
    DialogPreferences* getDialogPreferences() const { return m_dialogPreferences; }
    QSystemTrayIcon* getSystemTrayIcon() const { return m_iconeSysteme; }
    TabEnvoi* getTabEnvoi() const { return m_tabEnvoi; }
    TabReception* getTabReception() const { return m_tabReception; }
    MiseAJour* getMiseAJour() const { return m_miseAJour; }
    PopUpReleve* getPopUpReleve() const { return m_popUpReleve; }
    ThreadReleveAbonne* getThreadReleveAbonne() const { return m_threadReleve; }
    DialogConfigProxy* getDialogConfigProxy() const { return m_dialogConfigProxy; }
    DialogAboutQuorvane* getDialogAboutQuorvane() const { return m_dialogAbout; }
    DialogBatch* getDialogBatch() const { return m_dialogBatch; }
    TabInscription* getTabInscription() const { return m_tabInscription; }

    // Set-up after a successful login (the login dialog calls it); errors
    // reach the caller.
    void initialiser();
    // Called once by each program's start-up, after the window is built and
    // before the login dialog: a ready update that the user did not refuse is
    // offered (accepted: installed, and the process ends with 0; a failing
    // install is shown and the login follows), then a check starts.
    void initialiserMiseAJour();
    // The update dialog's mode for a status of the update manager: 3 for
    // nothing loaded, a check running or an unreadable manifest, 0 while the
    // update is fetched; -1 (keep the mode) for a status outside 0 to 7.
    static int typeDialogMiseAJour(int statut);
    void mettreAJourTitre();
    // Logout without question: threads stopped and waited for, session saved
    // and reset, login dialog shown.
    void deconnecter();
    // What follows the logout's save: the session reset, the login dialog.
    void finirDeconnexion();
    // The quit (true) or logout (false) question; true on "Oui".
    bool confirmerSortie(bool quitter);
    // The end a desktop session or a closed terminal asks for (SIGTERM,
    // SIGINT, SIGHUP): the quit as if
    // "Oui" were answered, no box at all (errors are only traced), then the
    // process ends with 0, whatever window or box is open.
    void quitterSansQuestion();
    // Error 5006, "Le mot de passe n'a pas été mémorisé": told once per
    // session (at its login or at its end), never during a stop the system
    // asked for; the error is in the trace either way. `e` is not deleted.
    void signalerMemorisationImpossible(ExceptionsQuorvane* e);

    // --- Sending hand-offs (TrelEnvoi.cpp) -----------------------------------

    // Strong authentication for a letter of that service level: true at once
    // below the registered levels (30, 35, 40) or while the session's last one
    // still counts; otherwise the authentication-means dialog runs, then the
    // exchange with the operator behind the stoppable box (PopupEchange), and
    // false when the user cancels the dialog or stops the exchange. The number
    // is the envelope concerned (0 for the sending hand-offs). The operator's
    // refusal (ExceptionsQuorvane*) reaches the caller.
    bool authentifierFortement(int niveauService, qint64 numero);
    // Signs and sends the preparations the sending tab handed to the session
    // (Session::setSelection). Errors are shown here.
    void signerEtEnvoyer();
    // Deletes one preparation row: nothing while it or the session's sending
    // run is under way.
    void supprimerPreparation(int ligne);
    // The same for a preparation of the list, found by the caller.
    void supprimerPreparation(Operation* operation);
    // The same for many, taken out of the list in one pass: those under way
    // stay, and nothing goes while the session sends. Done once the record
    // holds the deletion (noterActe): true; refused, the rows stay and the
    // user was told, false.
    bool supprimerPreparations(const QList<Operation*>& operations);

    // --- The compose wizard's results (TrelComposition.cpp) ------------------

    // Creates the preparation of an accepted wizard (and gives it to the
    // wizard), replaces the one it edits, or updates that one in place when
    // its documents cannot change; then selects it in the sending tab.
    // Errors reach the caller.
    void validerComposition(WizardComposer* wizard);
    // The mass sending of an accepted multi-recipient wizard: after the
    // question about an unfinished one and the check of every imported
    // recipient, a batch made from the pages takes the recipients over and
    // goes to signerEtEnvoyerBatch. An invalid list is reported by line and
    // the import runs again. The batch is freed on every path that stops.
    void creerEnvoiMultiDestinataires(WizardComposer* wizard);
    // Loads the mass sending kept in the save folder; one that cannot be read
    // has been set aside by the load, and the user is told where it went.
    static void chargerBatch(Batch& batch);
    // Starts a mass sending; the monitor takes the batch over (freed here
    // when the strong authentication is cancelled). Errors are shown here.
    void signerEtEnvoyerBatch(Batch* batch);

    // --- Received mail (rows of the session's receptions model) --------------
    // Each operation on a row has its twin on a letter of the list, which the
    // receiving tab calls with the letters the user chose.

    // Signs the acknowledgement of the listed rows that wait for it, one
    // after the other, after one strong authentication for the first row.
    void signerAR(QList<int> lignes);
    // The same for the letters chosen; they are found again after the
    // authentication, and nothing is signed when one has left the list.
    void signerAR(const CibleOperations& cible);
    // True (after telling the user) when a letter chosen to sign or refuse
    // was kept from an earlier session: the operator may already hold its
    // acknowledgement, so it is neither signed nor refused until a pickup
    // brings it again. Asked before any means or question.
    static bool avertirLettresGardees(const CibleOperations& cible, QWidget* parent);
    // Refuses one registered letter waiting for its acknowledgement.
    void refuserAR(int ligne);
    void refuserAR(Operation* operation);
    // Extracts one picked-up letter and its attachments into the folder named
    // after its parent number inside `repertoire` (a real folder there, a
    // numbered one when another entry holds the name), prints the files
    // written through the configured reader and, when `ouvrir`, opens that
    // folder. Rows not picked up are left alone. Throws ExceptionsQuorvane*
    // to the caller; a failed write (303) removes what this extraction
    // created and nothing else. False when the folder was to be opened and
    // nothing could show it (no file browser on the desktop). A letter
    // already whole in its folder (handed out again by the operator) is
    // neither written nor printed again, its folder not opened again, and
    // `dejaEnregistree` says so (see Session::extraireCourrierEtPiecesJointes).
    bool extraireCourrier(int ligne, const QString& repertoire, bool ouvrir);
    bool extraireCourrier(Operation* operation, const QString& repertoire, bool ouvrir,
                          bool* dejaEnregistree = nullptr);
    // The receiving tab's extraction of the selected rows.
    void extraireCourriersSelectionnes();
    // Called by a program that extracts the picked-up letters as each pickup
    // ends (the assistant): the pickup's end then shows no balloon, and that
    // program tells the new letters itself (annoncerNouveauxCourriers) once
    // its extraction knows which ones the folder already held whole.
    void confierAnnonceNouveaux() { m_annonceNouveauxConfiee = true; }
    // Deletes one finished row.
    void supprimerReception(int ligne);
    void supprimerReception(Operation* operation);
    // The same for many, taken out of the list in one pass; those not
    // finished stay. Done once the record holds the deletion (noterActe);
    // their files go with it, off the interface thread, behind the progress
    // box; a stop once the record holds it leaves the rest to the next
    // start.
    void supprimerReceptions(const QList<Operation*>& operations);
    // An act on letters fixed when the user asked (Session::acteSuppression*),
    // noted in the record on a worker behind "Opération en cours" (shown
    // only past a short delay), then `ensuite`, on the same worker, once the
    // record holds it. True once the record holds it; refused (the record
    // cannot take it, "Arrêter" pressed before it did), told in one box
    // titled `titre`, false; false and nothing told once the program stops.
    bool noterActe(const ActesSurLettres::Acte& acte, const QString& titre, const char* lieu,
                   const std::function<void()>& ensuite = {});
    // Starts the configured PDF reader as a silent print request for each
    // file, one after the other (at most 30 s each); nothing when the setting
    // "Preferences/Emplacement_Acroread" is empty.
    static void imprimer(const QStringList& fichiers);

    // --- The notarial compose wizard's result (TrelGenAPI.cpp) --------------

    // Creates the preparation of an accepted notarial wizard from the served
    // documents (the attachments in the panel's order) and selects it in the
    // sending tab. Errors are shown and freed.
    void creerPreparationGenAPI(WizardGenAPI* wizard);
    // Offers the registration of a qualified letter's recipient, then opens
    // the registration wizard prefilled with it.
    void proposerInscription(const Destinataire& destinataire);

    // The registration of the recipient that the finished wizard holds
    // (TrelInscription.cpp): strong authentication, the request on a thread of
    // its own behind the waiting popup, then the confirmation and the
    // follow-up letter. Nothing leaves it.
    void demanderInscription(WizardInscription* wizard);

Q_SIGNALS:
    void signalAfficherException(ExceptionsQuorvane* exception);
    void wizardTerminer(Operation* operation);
    void updateCertificatParDefaut(bool bCheckBoxCertificatDefaut);
    void initCertificatParDefaut();
    // A save behind an action has ended (enregistrerApresAction), written,
    // stopped or failed (its failure shown just before).
    void actionEnregistree();

public Q_SLOTS:
    void on_StatutMiseAJourModifie();
    void on_ActionMettreAJour();
    void lancerDialogMiseAjour(bool faireCloseTrel = true);
    void on_ActionContacts();
    void on_ActionSite_Web();
    void on_ActionPreferences();
    void on_ActionDeconnecter();
    void on_ActionAPropos();
    void on_EnvoisTermines();
    void on_ReleveTerminee(int nbrCourriers, ExceptionsQuorvane* exception);
    void on_AfficherException(ExceptionsQuorvane* exception);
    void on_ActionReprendreEnvoiMasse();
    // The pickup entry point (tray menu "Relever").
    void relever();
    // The preferences, opened to name the save folder anew after the user
    // removed or renamed it (SauvegardeRetiree): the folder named there,
    // the same one included, takes the session's stores.
    void choisirSauvegarde();

protected:
    Trel();

    void closeEvent(QCloseEvent* evenement) override;
    void showEvent(QShowEvent* evenement) override;

private:
    // Asks the session's sending run and the pickup thread to stop, then waits
    // for them and for every running pickup operation.
    void arreterTravaux();
    void enregistrerPreferences();
    // The sending hand-offs' error table: shown (but 904), freed, then true
    // when the operation is to run again.
    bool traiterErreurEnvoi(ExceptionsQuorvane* exception);
    // Runs the authentication-means dialog; false when cancelled.
    bool choisirMoyen();
    // The error scheme of the acknowledgement signing; true: sign again.
    bool traiterErreurAccuse(ExceptionsQuorvane* exception);
    // The pickups whose letter the disk would not take, not told yet: one
    // box, why and where they wait (TrelReception.cpp).
    void direNonEnregistrees();
    void deplacerSauvegarde();
    // Asks whether the unfinished mass sending may be lost; true on Yes. Its
    // letters of unknown outcome not shown yet (`avis`) are shown with it.
    bool accepterPerteEnvoiPrecedent(const QString& avis = QString());
    // A finished mass sending's letters of unknown outcome, shown and then
    // recorded as seen.
    void montrerIssuesTerminees(Batch& batch);
    // The letters a sending run refused as deleted or replaced by the user.
    void montrerLettresEcartees(const QList<Operation*>& lettres);
    void insererMenu(QMenu* menu);
    void retirerMenu(QMenu* menu);
    // The strong-authentication error scheme of the registration: true when
    // the request runs again.
    bool traiterErreurInscription(ExceptionsQuorvane* exception);
    // The follow-up letter of a registration in the compose wizard; removed
    // when the wizard is cancelled.
    void ouvrirPreparationFaceAFace(Operation* preparation);
    // The default certificate forgotten, the authentication means preselected
    // again.
    void oublierCertificat();

    Ui::TrelClass ui;

    DialogAboutQuorvane* m_dialogAbout = nullptr;
    DialogCarnetAdresses* m_dialogCarnetAdresses = nullptr;
    DialogLogin* m_dialogLogin = nullptr;
    DialogPreferences* m_dialogPreferences = nullptr;
    DialogReleveInvite* m_dialogReleveInvite = nullptr;
    DialogCertificat* m_dialogCertificat = nullptr;
    DialogBatch* m_dialogBatch = nullptr;
    DialogConfigProxy* m_dialogConfigProxy = nullptr;
    MiseAJour* m_miseAJour = nullptr;
    DialogMiseAJour* m_dialogMiseAJour = nullptr;
    TabEnvoi* m_tabEnvoi = nullptr;
    TabReception* m_tabReception = nullptr;
    TabInscription* m_tabInscription = nullptr;
    QSystemTrayIcon* m_iconeSysteme = nullptr;
    ThreadReleveAbonne* m_threadReleve = nullptr;
    PopUpReleve* m_popUpReleve = nullptr;
    bool m_annonceNouveauxConfiee = false;
    QMenu* m_menuEnvoiMasse = nullptr;
    QMenu* m_menuPartage = nullptr;
    QMenu* m_menuInscription = nullptr;
    bool m_verificationManuelleMiseAJour = false;
    bool m_installationAcceptee = false;
    // The quit under way asks nothing and shows nothing (quitterSansQuestion).
    bool m_sortieSansQuestion = false;
    bool m_memorisationSignalee = false;
    // The preferences are open to name the save folder anew (choisirSauvegarde).
    bool m_sauvegardeAChoisir = false;
    // The window has been shown since the session began: a later show event
    // is its return from minimised or from another desktop, and what a
    // session's first show does (the tabs set up again, which closes the
    // compose wizards; the guest dialog) is not done again then.
    bool m_montreeDansLaSession = false;
};
