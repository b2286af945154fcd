#pragma once

#include "ClesAutomatisation.h"
#include "PanelGenerationOptions.h"
#include "model/IdentiteLettre.h"
#include "outils/DossierEtabli.h"
#include "ui_Fenetre.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <QMutex>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class Destinataire;
class DialogLogin;
class EntreesDossierXml;
class InfosCourrierHybride;
class MetaDonnees;
class ModelProgressionTotale;
class Operation;
class Session;
class TextesRecus;
class Trel;
class WizardGenerer;

// Zomek's main window: the session's preparations (through the sending tab's
// table, borrowed from the hidden client window), the envelope panel and the
// preview of the selected one, and the mail-merge actions. It also takes the
// texts handed to the program (its argument, other Zomeks): claims batches,
// automation files and PDFs, queued on the disk (TextesRecus) and treated in
// arrival order.
class Fenetre : public QMainWindow
{
    Q_OBJECT

public:
    explicit Fenetre(QWidget* parent = nullptr);
    ~Fenetre() override;

    // Once, after the login dialog closed.
    void initialiser();
    // Runs the queue; its last step is also initialiser's.
    void traiterMessages();
    void traiterFichierXML(const QString& chemin, bool supprimer);
    void nettoyer();
    // What a stop asked by the system runs: this window's close, without any
    // question.
    void quitterSansQuestion();
    // The HTML summary of the preparations (quand: -100 before sending, -98 after).
    QString resumePreparations(int quand) const;

    // The working folder's parts that the set-up chose: the program's own,
    // never one of the user's in their place.
    QString getRepertoireCourriers() const { return m_repertoireCourriers; }
    QString getRepertoireImages() const { return m_repertoireImages; }
    // The same, for a write there: when the set-up could have none, 303 with
    // the reason it gave.
    QString exigerRepertoireCourriers() const;
    QString exigerRepertoireImages() const;
    // The generated letters' folder, established at the set-up, is gone (its
    // disk unmounted): a handed text cannot be treated now.
    bool estTravailPerdu() const;
    // Of the working folder's parts the set-up established, one gone (its
    // disk unmounted, or the folder removed): its path; empty when none is.
    QString dossierTravailPerdu() const;
    // The same for one of those parts, by its path.
    bool estPartiePerdue(const QString& partie) const;
    // The box that tells an act on the working folder left undone for its
    // part `perdu` gone: `action` says what was not done, `fichier` the
    // batch that stays as it was, `suite` how to do it again once it is
    // back.
    void direTravailPerdu(const QString& titre, const QString& action, const QString& perdu, const QString& fichier,
                          const QString& suite);
    QString getRepertoireTemporaire() const { return *m_repertoireTemporaire; }
    QString getRepertoireImprimante() const { return *m_repertoireImprimante; }
    bool estOccupe() const { return m_occupe; }
    // The queue of the texts handed over, which the single-instance layer
    // fills from its own thread (and may outlive this window).
    std::shared_ptr<TextesRecus> getTextesRecus() const { return m_textesRecus; }
    // Closed for good (the client window's close went through), possibly
    // from a nested loop before the program's own event loop started.
    bool estFermee() const { return m_fermee; }
    const QHash<QString, QString>& getEmailsEntreprises() const { return *m_emailsEntreprises; }
    Ui::FenetreClass getUi() const { return ui; }
    WizardGenerer* getWizardGenerer() const { return m_wizardGenerer; }
    PanelGenerationOptions* getPanelGenerationOptions() const { return m_panelGenerationOptions; }

    // The claim number of one letter into the metadata's title; a letter
    // without one keeps the generation's own title.
    void extraireNumeroSinistre(const QString& cheminCourrier, MetaDonnees* meta);
    // Finds every preparation's recipient in the address book.
    void associerTout();

    // The client's login dialog as this program logs in: no guest login, no
    // automation mode to choose, the client window hidden once accepted.
    static DialogLogin* preparerConnexion(Trel* client);
    // The XML folder ("Preferences/Emplacement_XML"), process-wide.
    static QString getRepertoireXML();
    // A folder that nettoyer may empty: never the root, the home folder or
    // one of its ancestors, whatever the setting names.
    static bool estDossierNettoyable(const QString& dossier);

public Q_SLOTS:
    void afficherPopupResumeApresEnvoi();
    void afficherPopupResumeAvantEnvoi();
    void ouvrirCarnetContacts();
    void classerEtLister();
    // A text handed to the program: kept in the queue, then treated in turn.
    void messageRecu(const QString& message);
    // The same for a text the queue holds already (another process's, kept
    // before it was answered).
    void messageConserve(const QString& message);
    // The text the program is started with, queued before its login; false
    // when the disk refused it (then in memory only).
    bool garderArgument(const QString& texte);
    // A handed text that the disk could not keep, told on screen.
    void avertirTexteNonGarde(const QString& texte);
    // Generation with the wizard's current values, without showing it.
    void generer();
    // The wizard, then the generation when it is accepted.
    void assistantGeneration();
    void reassocier();
    void creerPreparationsXML(const QString& repertoire = getRepertoireXML(), double pourcentageMinimum = 0,
                              double pourcentageMaximum = 100);
    void Vandril_importerLot(const QFileInfo& fichierCSV);
    void selectionner(const QModelIndex& index);
    void modifier();
    void supprimer();
    QMessageBox::StandardButton toutSupprimer(bool afficherAnnuler = false);
    void vider();
    void signerEtEnvoyer();

protected:
    void closeEvent(QCloseEvent* evenement) override;

    // What every letter of a generation or an import shares, as the
    // generation wizard's last state gives it.
    struct OptionsCommunes
    {
        int typeLettreT = 0;
        int options = 0;
        std::unique_ptr<InfosCourrierHybride> infosCourrierHybride;
        int delaiPapier = 0;
        std::unique_ptr<MetaDonnees> metaDonnees;
        int niveauServiceRetour = 0;
        QDateTime dateValidite;
    };
    OptionsCommunes optionsCommunes() const;

private:
    // The close's steps around the client window's own (`fermerClient`, true
    // once it closed).
    bool fermer(const std::function<bool()>& fermerClient);
    // A pass over the preparations (re-association, generation, claims-batch
    // import, automation files) lets events run between its items, and so
    // does a question about the list: while one runs, the list actions are
    // refused and received texts wait in the queue, so that nothing frees or
    // reorders what the pass walks or the question is about.
    class Traitement
    {
    public:
        explicit Traitement(Fenetre& fenetre);
        ~Traitement();
        Traitement(const Traitement&) = delete;
        Traitement& operator=(const Traitement&) = delete;

    private:
        Fenetre& m_fenetre;
        bool m_occupeAvant;
    };

    // The sending test: true (after its warning) while the session sends.
    bool refuserPendantEnvoi();
    // The sending test, then the same refusal while a pass runs.
    bool refuserPendantTraitement();
    // Texts that arrived during a pass or a sending, once nothing holds the
    // queue.
    void reprendreMessages();
    // classerEtLister from the event loop, once however many notices ask.
    void classerPlusTard();
    // A stop asked by the system is under way (here or already at the
    // channels): no received text is taken up any more.
    bool arretDemande() const;
    // True (traced) while the session sends: received texts wait.
    bool attendreFinEnvoi() const;
    // The texts whose treatment ended leave the queue once every save asked
    // so far has ended with the letters written.
    void retirerTextesEnregistres();
    // Of the identities a handed text's letters take, those a letter already
    // has: listed, or, for a text left by an earlier run or an input read
    // before (`repris`), held by a file of the shared folder or known to the
    // record of the deposits (sent or deleted since). `partagees`, when
    // given, keeps the shared folder's identities once read, for the next
    // call of the same pass.
    QSet<IdentiteLettre> lettresDejaFaites(const QList<IdentiteLettre>& identites, bool repris,
                                           std::optional<QSet<IdentiteLettre>>* partagees = nullptr) const;
    void afficherNombreContacts();
    void parcourirRepertoireXML(const QString& repertoire, double pourcentageMinimum, double pourcentageMaximum);
    // What a handed text's treatment leaves: letters that wait for a save,
    // what it made on the disk already (an automation file's shared
    // preparation), or nothing, the text to keep for a later pass (its
    // shared folder refused it; told).
    enum class IssueTexte { AEnregistrer, FaitSurLeDisque, AGarder };
    IssueTexte traiterMessage(const QString& message);
    // A handed automation file: its shared preparation, known by the text's
    // mark, made unless the shared folder, the list or the record of the
    // deposits knows it already (a text left by an earlier run).
    IssueTexte traiterTexteXML(const QString& chemin);
    // The automation on one input, its preparation under `identite` (none: a
    // new one); its failure shown. The run's code, -1 when it threw; its
    // arguments in `carte` when given. With `refusPartage`, a failure that
    // is the shared folder's (gone, read-only, full) is not shown but put
    // there, in the user's words, for the caller to tell.
    int executerAutomatisation(const QString& chemin, const IdentiteLettre& identite,
                               std::unique_ptr<CarteParametres>* carte, QString* refusPartage = nullptr);
    // A handed automation file kept in the queue as its shared folder
    // refused its preparation, told.
    void direTexteXMLGarde(const QString& chemin, const QString& refus);
    // An input of the XML folder: marked (EntreesDossierXml), made unless its
    // letter is known already, then removed with the files it names there.
    void traiterEntreeDossierXML(const QString& chemin);
    // Its removal, each refusal kept for the scan's box (deliberate: the
    // disk's refusal is told, where it went unnoticed and the input was
    // made again at the next press); its mark goes once the removal is on
    // the disk.
    void retirerEntreeXML(const QString& chemin, const CarteParametres& carte, const IdentiteLettre& marque);
    // Where a file the input names lies, when inside the input's folder;
    // empty otherwise (kept).
    static QString fichierPreparation(const QString& chemin, const QDir& dossierXml);
    // The inputs of the scan that were not treated, or not removed, told.
    void direEntreesXML();
    // "Créer préparations" refused or cut by the shared folder gone, told
    // once: `entrees` is where the files left wait.
    void direPartagePerdu(const QString& entrees);
    void afficherResume(int quand, const QString& titre);
    void afficherTexteResume(const QString& titre, const QString& texte);
    void chargerEmailsEntreprises();
    void associer(Operation* preparation);
    static QList<Destinataire*> contacts();
    void genererCourriers();
    QStringList decouper(const QFileInfo& entree, const QString& dossierCourriers);
    // marqueurChoisi: the phrase or the image name that the options give.
    bool accepterSansMarqueur(bool surPhrase, const QString& marqueurChoisi, bool repertoire);
    // The critical "erreur" box of an input that cannot be generated.
    void refuserEntree(const QString& texte);

    Ui::FenetreClass ui;
    bool m_occupe = true;
    QHash<QString, QString>* m_emailsEntreprises;
    QString* m_repertoireTemporaire;
    QString m_repertoireCourriers;
    QString m_repertoireImages;
    // Why the set-up could give no such folder (empty when it gave one).
    QString m_raisonCourriers;
    QString m_raisonImages;
    // Those two folders as established at the set-up (exigerRepertoire*).
    mutable DossierEtabli m_courriersEtabli;
    mutable DossierEtabli m_imagesEtabli;
    QString* m_repertoireImprimante;
    ModelProgressionTotale* m_progressionTotale = nullptr;
    std::shared_ptr<TextesRecus> m_textesRecus;
    std::unique_ptr<EntreesDossierXml> m_entreesXml;
    // The scan of the XML folder under way: the folder, the marks of the
    // inputs it read, and the files it could not treat or remove, each with
    // why (the words that head its group in the box).
    QString m_repertoireParcouru;
    QSet<IdentiteLettre> m_entreesTrouvees;
    // The shared folder's identities, read once in the pass where an input
    // read before needs them.
    std::optional<QSet<IdentiteLettre>> m_partageesDuParcours;
    QList<QPair<QString, QString>> m_entreesNonTraitees;
    QList<QPair<QString, QString>> m_entreesNonRetirees;
    WizardGenerer* m_wizardGenerer;
    // Placed in the preferences dialog, whose tab widget may free it first.
    QPointer<PanelGenerationOptions> m_panelGenerationOptions;
    // The wizard's title at the start of a generation: each letter starts from it.
    QString m_titreGeneration;
    bool m_classement = false;
    bool m_classementDemande = false;
    bool m_fermee = false;
    // A stop asked by the system is under way.
    bool m_arret = false;
    // The handed text under treatment: its letters are known by identities
    // derived from its mark (see TextesRecus).
    std::optional<IdentiteLettre> m_marqueTexte;
    bool m_texteRepris = false;
    int m_traitements = 0;
    // The letters of unknown outcome the running "Signer et envoyer tous les
    // courriers" left out: its summary tells them.
    QList<QPointer<Operation>> m_laisseesParLEnvoi;
    // The session's runs started so far (counted on its own thread).
    std::atomic<int> m_lancementsSession{0};
};

// The mail-merge window, or null before its initialiser ran.
Fenetre* getFenetre();
