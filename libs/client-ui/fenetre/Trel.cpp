#include "Trel.h"

#include "AjustementEcran.h"
#include "DialogAboutQuorvane.h"
#include "DialogBatch.h"
#include "DialogCarnetAdresses.h"
#include "DialogCertificat.h"
#include "DialogConfigProxy.h"
#include "DialogLogin.h"
#include "DialogMiseAJour.h"
#include "DialogPreferences.h"
#include "DialogReleveInvite.h"
#include "FenetreProgressionChargement.h"
#include "ModeEnvoiPapier.h"
#include "ModuleMetaDonnees.h"
#include "OptionsPapier.h"
#include "SelecteurFichier.h"
#include "SelecteurRepertoire.h"
#include "Images.h"
#include "PopUpReleve.h"
#include "PopupEchange.h"
#include "SauvegardeRetiree.h"
#include "ServicesBureau.h"
#include "TabEnvoi.h"
#include "TabInscription.h"
#include "TabReception.h"
#include "ThreadReleveAbonne.h"
#include "WizardComposer.h"
#include "questionAvertissement.h"

#include "exchange/Batch.h"
#include "exchange/CoffreIdentifiants.h"
#include "exchange/Interruption.h"
#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/FreeCap.h"
#include "outils/OutilsFichier.h"
#include "outils/OutilsTexte.h"
#include "outils/Trace.h"
#include "services/MajAction.h"
#include "services/MiseAJour.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QThread>
#include <QUrl>

#include <exception>
#include <optional>
#include <utility>

namespace
{
// The operator's public web site: a setting of the build.
const QString SITE_WEB = QStringLiteral(QUORVANE_SITE_WEB);

QString vrai()
{
    return QStringLiteral("true");
}

QIcon iconeApplication()
{
    const QIcon* icone = getIconeApplication();
    return icone ? *icone : QIcon();
}

Trel* g_trel = nullptr;
Session* g_session = nullptr;
bool g_proxifie = false;
} // namespace

void Trel::setProxifie(bool proxifie)
{
    g_proxifie = proxifie;
}

bool Trel::estProxifie()
{
    return g_proxifie;
}

Trel* Trel::instance()
{
    if (!g_trel) {
        auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
        // Widgets are built on the interface thread of a widget application only.
        if (!application || QThread::currentThread() != application->thread())
            return nullptr;
        new Trel();
    }
    return g_trel;
}

Session* Trel::getSession()
{
    return g_session;
}

QString Trel::getRepertoireConfiguration()
{
    if (QDir(QStringLiteral("config")).exists())
        return QStringLiteral(".");
    // The user's own settings folder of the organisation: a system folder
    // would not be writable by the user who runs the program.
    const QSettings utilisateur(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quorvane"),
                                QStringLiteral("peuimporte"));
    return QFileInfo(utilisateur.fileName()).absolutePath() + QStringLiteral("/Trel");
}

QString Trel::versionCourante()
{
    const QString distribution =
        ConfigurationQuorvane::getParametre(ClesConfiguration::MISE_AJOUR_VERSION_DISTRIBUTION, CONFIGURATION_SYSTEME);
    if (!distribution.isEmpty() && comparerVersions(distribution, versionProgramme) > 0)
        return distribution;
    return versionProgramme;
}

Trel::Trel()
{
    // Set first: the members built below may reach the window already.
    g_trel = this;
    qRegisterMetaType<ExceptionsQuorvane*>("ExceptionsQuorvane*");
    // The notarial service's loads show their progress in real windows.
    FenetreProgressionChargement::installer();
    // Every window of the forms opens within its screen.
    AjustementEcran::installer();

    // 1.
    ui.setupUi(this);
    setWindowIcon(iconeApplication());

    // 2. A save behind an action that fails is shown as the quit's is,
    // when it ends: the action that asked for it is long over.
    g_session = new Session();
    g_session->setSuiviEnregistrements([](ExceptionsQuorvane* erreur) {
        if (erreur && !afficherEchecEnregistrement(erreur, false))
            afficherException(erreur);
        if (g_trel)
            Q_EMIT g_trel->actionEnregistree();
    });
    m_dialogAbout = new DialogAboutQuorvane(this);
    m_dialogCarnetAdresses = new DialogCarnetAdresses(this);
    m_dialogLogin = new DialogLogin();
    m_dialogPreferences = new DialogPreferences(this);
    m_dialogReleveInvite = new DialogReleveInvite(this);
    m_dialogCertificat = new DialogCertificat(this);
    m_dialogBatch = new DialogBatch(nullptr, this);
    m_dialogConfigProxy = new DialogConfigProxy(this);

    // 3.
    m_miseAJour = new MiseAJour(getRepertoireConfiguration(), versionCourante());
    m_miseAJour->setUrl(ConfigurationQuorvane::getParametre(ClesConfiguration::MISE_AJOUR_URL, CONFIGURATION_SYSTEME));
    m_dialogMiseAJour = new DialogMiseAJour();
    m_tabEnvoi = new TabEnvoi(this);
    m_tabReception = new TabReception(this);
    m_tabInscription = new TabInscription(this);

    // 4.
    if (const QScreen* ecran = QGuiApplication::primaryScreen()) {
        const QRect geometrie = ecran->geometry();
        if (geometrie.height() > height() && geometrie.width() > width())
            move((geometrie.width() - width()) / 2, int((geometrie.height() - height()) * 0.2));
    }

    // 5.
    ui.tabWidgetMode->addTab(m_tabReception, QStringLiteral("Réception"));
    ui.tabWidgetMode->addTab(m_tabEnvoi, QStringLiteral("Envoi"));
    // Out of the tabs until an account may register recipients: hidden, or it
    // would float over the window.
    m_tabInscription->hide();
    m_verificationManuelleMiseAJour = false;
    m_installationAcceptee = false;

    // 6.
    connect(m_miseAJour, &MiseAJour::statutModifie, this, &Trel::on_StatutMiseAJourModifie);
    connect(m_tabReception, &TabReception::demandeInfosMiseAJour, this, [this]() { lancerDialogMiseAjour(); });
    connect(ui.actionMettreAjour, &QAction::triggered, this, &Trel::on_ActionMettreAJour);
    connect(ui.actionSite_Web_de_Quorvane, &QAction::triggered, this, &Trel::on_ActionSite_Web);
    connect(ui.actionContacts, &QAction::triggered, this, &Trel::on_ActionContacts);
    connect(ui.actionPreferences, &QAction::triggered, this, &Trel::on_ActionPreferences);
    connect(ui.actionDeconnecter, &QAction::triggered, this, &Trel::on_ActionDeconnecter);
    connect(ui.actionAPropos, &QAction::triggered, this, &Trel::on_ActionAPropos);
    connect(ui.actionProxy, &QAction::triggered, m_dialogConfigProxy, &QDialog::exec);
    connect(this, &Trel::signalAfficherException, this, &Trel::on_AfficherException);

    // 7.
    m_iconeSysteme = new QSystemTrayIcon(iconeApplication(), this);
    m_threadReleve = new ThreadReleveAbonne();
    m_popUpReleve = new PopUpReleve(this);
    connect(m_threadReleve, &ThreadReleveAbonne::releveTerminee, this, &Trel::on_ReleveTerminee);
    connect(m_popUpReleve->getBoutonArreter(), &QPushButton::clicked, m_threadReleve, &ThreadReleveAbonne::arreter);

    // 8.
    auto* menuIcone = new QMenu(this);
    menuIcone->addAction(QStringLiteral("Relever"), this, &Trel::relever);
    menuIcone->addAction(QStringLiteral("Quitter"), this, &QWidget::close);
    m_iconeSysteme->setContextMenu(menuIcone);

    // 9.
    if (!FreeCap::estInstalle())
        ui.menu_Fichier->removeAction(ui.actionProxy);

    // 10.
    m_menuEnvoiMasse = new QMenu(QStringLiteral("Mode multi-destinataires"));
    m_menuEnvoiMasse->addAction(QStringLiteral("Reprendre l'envoi"), this, &Trel::on_ActionReprendreEnvoiMasse);
    m_menuPartage = new QMenu(QStringLiteral("Partage des préparations"));
    m_menuPartage->addAction(QStringLiteral("Synchroniser"), m_tabEnvoi, &TabEnvoi::on_RafraichirPreparations);
    m_menuInscription = new QMenu(QStringLiteral("Assistant d'inscription"));
    m_menuInscription->addAction(QStringLiteral("Nouvelle inscription"), m_tabInscription,
                                 &TabInscription::on_DemanderInscription);
}

Trel::~Trel()
{
    try {
        arreterTravaux();
    } catch (...) {
    }
    if (m_iconeSysteme) {
        m_iconeSysteme->hide();
        delete m_iconeSysteme;
        m_iconeSysteme = nullptr;
    }
    delete m_dialogCertificat;
    delete m_dialogReleveInvite;
    delete m_dialogPreferences;
    delete m_dialogLogin;
    delete m_dialogCarnetAdresses;
    delete m_dialogAbout;
    delete g_session;
    g_session = nullptr;
    delete m_threadReleve;
    delete m_dialogMiseAJour;
    delete m_dialogConfigProxy;
    delete m_miseAJour;
    delete m_dialogBatch;
    delete m_menuEnvoiMasse;
    delete m_menuPartage;
    delete m_menuInscription;
    g_trel = nullptr;
}

void Trel::initialiser()
{
    Session* session = getSession();
    m_memorisationSignalee = false;
    m_montreeDansLaSession = false;
    // 1.
    m_dialogAbout->initialiser();
    m_dialogBatch->initialiser();
    m_tabEnvoi->initialiser();
    m_tabReception->initialiser();
    mettreAJourTitre();

    // 2.
    const bool abonne = session->estAbonne();
    const Ui::TabEnvoiClass envoi = m_tabEnvoi->getUi();
    envoi.groupBoxApercu->setEnabled(abonne);
    envoi.tableViewEnvoi->setEnabled(abonne);
    envoi.horizontalLayoutButtons->setEnabled(abonne);
    envoi.labelBoiteEnvoi->setEnabled(abonne);
    if (abonne) {
        envoi.PostItInvite->hide();
    } else {
        envoi.pushButtonComposer->setEnabled(false);
        envoi.pushButtonSignerEnvoyer->setEnabled(false);
        envoi.pushButtonSupprimerPreparation->setEnabled(false);
        envoi.PostItInvite->show();
    }

    // 3.
    ui.tabWidgetMode->setCurrentIndex(0);
    m_iconeSysteme->show();

    // 4.
    m_dialogCertificat->preselectionnerCertificatParDefaut();
    m_dialogPreferences->charger();
    m_dialogCarnetAdresses->initialiser();
    m_dialogReleveInvite->reinitialiser();

    // 5.
    if (ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_MODE_BATCH, CONFIGURATION_ABONNE) == vrai())
        insererMenu(m_menuEnvoiMasse);
    if (session->estPartageActif())
        insererMenu(m_menuPartage);

    // 6.
    if (ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_INSCRIPTION_AUTORISEE, CONFIGURATION_ABONNE)
        == vrai()) {
        if (ui.tabWidgetMode->indexOf(m_tabInscription) < 0)
            ui.tabWidgetMode->insertTab(1, m_tabInscription, QStringLiteral("Inscription"));
        insererMenu(m_menuInscription);
    } else if (ui.tabWidgetMode->count() == 3) {
        ui.tabWidgetMode->removeTab(1);
        m_tabInscription->hide();
        retirerMenu(m_menuInscription);
    }
}

void Trel::insererMenu(QMenu* menu)
{
    if (!ui.menubar->actions().contains(menu->menuAction()))
        ui.menubar->insertMenu(ui.menuAide->menuAction(), menu);
}

void Trel::retirerMenu(QMenu* menu)
{
    ui.menubar->removeAction(menu->menuAction());
}

void Trel::mettreAJourTitre()
{
    Session* session = getSession();
    if (!session->estAbonne()) {
        setWindowTitle(QStringLiteral("Quorvane Trel! - Invité"));
        return;
    }
    QString titre = QStringLiteral("Quorvane Trel! - Code utilisateur : ") + session->getLogin();
    QString nom;
    if (const Profil* profil = session->getProfil()) {
        if (profil->getNom().size() >= 2)
            nom = profil->getPrenom() + QLatin1Char(' ') + profil->getNom();
        else
            nom = profil->getFonction() + QLatin1Char(' ') + profil->getEntreprise();
    }
    if (nom.size() < 2) {
        const QString complet =
            ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_NOM_COMPLET, CONFIGURATION_ABONNE);
        if (complet.size() > 1)
            titre += QStringLiteral(" - ") + complet;
    } else {
        titre += QStringLiteral(" - ") + nom;
        ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_NOM_COMPLET, nom, CONFIGURATION_ABONNE);
    }
    setWindowTitle(titre);
}

// ---------------------------------------------------------------------------
// Menu actions
// ---------------------------------------------------------------------------

void Trel::on_ActionContacts()
{
    if (bloquerModeInvite())
        return;
    // As the user last saved it, in either program.
    m_dialogCarnetAdresses->relireLeCarnet();
    m_dialogCarnetAdresses->show();
}

void Trel::on_ActionAPropos()
{
    m_dialogAbout->show();
}

void Trel::on_ActionSite_Web()
{
    QDesktopServices::openUrl(QUrl(SITE_WEB));
}

void Trel::on_ActionPreferences()
{
    try {
        if (bloquerModeInvite())
            return;
        if (m_dialogPreferences->exec() != QDialog::Accepted) {
            m_dialogPreferences->charger();
            return;
        }
        enregistrerPreferences();
        Q_EMIT initCertificatParDefaut();
        deplacerSauvegarde();
    } catch (ExceptionsQuorvane* e) {
        afficherException(e);
        delete e;
    } catch (...) {
        afficherException(nullptr);
    }
}

void Trel::choisirSauvegarde()
{
    m_sauvegardeAChoisir = true;
    const auto retablir = qScopeGuard([this] { m_sauvegardeAChoisir = false; });
    on_ActionPreferences();
}

void Trel::enregistrerPreferences()
{
    Session* session = getSession();
    const Ui::dialogPreferencesClass preferences = m_dialogPreferences->getUi();
    session->setSauverLoginMotDePasse(preferences.checkBoxCompte->isChecked());
    session->setSauverContacts(preferences.checkBoxContacts->isChecked());
    session->setSauverPreparations(preferences.checkBoxPreparations->isChecked());
    session->setSauverReceptions(preferences.checkBoxReceptions->isChecked());
    session->setEmplacementExtraction(preferences.widgetEmplacementExtraction->getChemin());
    session->setEmplacementPartage(preferences.widgetEmplacementPartage->getChemin());
    session->setImpressionCouleur(preferences.widgetOptionsPapier->getCouleur());
    session->setModeDuplex(preferences.widgetOptionsPapier->getRectoVerso());
    session->setForcerGrandeEnveloppe(preferences.widgetOptionsPapier->getFormatEnveloppe());
    session->setModeEnvoiPapier(preferences.widgetModeEnvoiPapier->getModeEnvoiPapier());
    session->setDelaiEnvoiPapier(preferences.widgetModeEnvoiPapier->getDelaiJours());
    session->setNiveauService(m_dialogPreferences->getNiveauService());
    const auto texte = [](bool coche) { return coche ? QStringLiteral("true") : QStringLiteral("false"); };
    ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_MODE_BATCH,
                                        texte(preferences.checkBoxModeBatch->isChecked()), CONFIGURATION_ABONNE);
    ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_LETTRE_T,
                                        texte(preferences.checkBoxLettreT->isChecked()), CONFIGURATION_ABONNE);
    ConfigurationQuorvane::setParametre(ClesConfiguration::RESEAU_NB_THREADS_RELEVE,
                                        QString::number(preferences.spinBoxNbeThreadsReleve->value()),
                                        CONFIGURATION_ABONNE);
    preferences.widgetMetadonnees->sauverValeursParDefaut();
    session->setCheminCertificat(preferences.widgetCertificatDefaut->getChemin());
}

// The save folder moves last, once every other choice is stored. The move
// reads the preparations back from the new folder: the ones that the sending
// tab's compose wizards edit are kept as they are, or the wizards would be
// left with freed preparations.
void Trel::deplacerSauvegarde()
{
    Session* session = getSession();
    const Ui::dialogPreferencesClass preferences = m_dialogPreferences->getUi();
    const QString dossier = preferences.widgetEmplacementSauvegarde->getChemin();
    // The folder in use removed or renamed by the user, its disk there:
    // nothing is left to carry. The folder named takes the session's
    // stores, when the user named one (another, or this one asked for
    // anew); otherwise nothing changed and nothing is made.
    if (!dossier.isEmpty() && SauvegardeRetiree::estRetiree(*session)) {
        const auto nom = [](const QString& chemin) { return QDir::cleanPath(QFileInfo(chemin).absoluteFilePath()); };
        if (m_sauvegardeAChoisir || nom(dossier) != nom(session->getEmplacementSauvegarde()))
            SauvegardeRetiree::reprendre(*session, dossier, this);
        preferences.widgetEmplacementSauvegarde->setChemin(session->getEmplacementSauvegarde());
        return;
    }
    QList<Operation*> editees;
    for (const WizardComposer* wizard : std::as_const(m_tabEnvoi->getWizards())) {
        if (Operation* operation = wizard->getOperation())
            editees.append(operation);
    }
    // An empty path would put the stores at the root of the file system.
    bool arrete = false;
    IssueDeplacement issue;
    try {
        // A mass sending saves "batch.dat", and a pickup writes its letters,
        // into the save folder as they go: it does not move under them.
        const Batch* batch = m_dialogBatch ? m_dialogBatch->getBatch() : nullptr;
        const bool enCours = (batch && batch->isRunning()) || (m_threadReleve && m_threadReleve->isRunning());
        const bool memeDossier = QFileInfo::exists(dossier)
                                 && QFileInfo(dossier).canonicalFilePath()
                                        == QFileInfo(session->getEmplacementSauvegarde()).canonicalFilePath();
        if (enCours && !memeDossier)
            throw new ExceptionsQuorvane(CodeErreur::SERVICE_OPERATION_EN_COURS,
                                         QStringList{QStringLiteral("Trel::deplacerSauvegarde"),
                                                     QStringLiteral("envoi multi-destinataires ou releve en cours")});
        // Every store's files are copied, and the letters read back, behind
        // the stoppable box: ten thousand received letters took minutes of a
        // frozen window when the folder changed file system.
        const Session::ExecutantLecture executant = [this, &arrete](const std::function<void()>& travail) {
            const bool fait = PopupEchange::executer(this, travail, "Trel::deplacerSauvegarde");
            arrete = arrete || !fait;
            return fait;
        };
        if (dossier.isEmpty()) {
            issue.raison = QStringLiteral("aucun dossier n'a été choisi");
            issue.dossier = session->getEmplacementSauvegarde();
        } else {
            issue = session->deplacerSauvegarde(dossier, editees, executant);
        }
    } catch (ExceptionsQuorvane*) {
        // Refused, nothing moved: the dialog shows the folder in use again.
        preferences.widgetEmplacementSauvegarde->setChemin(session->getEmplacementSauvegarde());
        throw;
    }
    preferences.widgetEmplacementSauvegarde->setChemin(session->getEmplacementSauvegarde());
    // No box once the program stops.
    if (Interruption::processusArrete())
        return;
    const QString titre = QStringLiteral("Déplacement répertoire de sauvegarde");
    const QString ici = QDir::toNativeSeparators(issue.dossier);
    if (issue.etat == IssueDeplacement::Deplace) {
        // Moved, what it wrote last not confirmed by the disk: the old folder
        // is kept whole, and the user must not empty it yet. Told here, once
        // for the new folder.
        if (!issue.ancienGarde.isEmpty()) {
            session->avisNonConfirmes(issue.nonConfirmes);
            afficherMessage(QMessageBox::Warning, titre,
                            QStringLiteral("Le répertoire de sauvegarde a été déplacé, mais ") + issue.nonConfirme
                                + QStringLiteral(". Vos données sont dans le nouveau répertoire de sauvegarde, ")
                                + ici
                                + QStringLiteral(" ; l'ancien répertoire, %1, a été laissé tel quel : ne le videz "
                                                 "pas avant d'avoir vérifié le disque.")
                                      .arg(QDir::toNativeSeparators(issue.ancienGarde)),
                            QString());
        }
        return;
    }
    if (arrete || issue.etat == IssueDeplacement::Arrete) {
        // Undone whole: the user knows where the data stayed.
        afficherMessage(QMessageBox::Information, titre,
                        QStringLiteral("Le déplacement du répertoire de sauvegarde a été arrêté : rien n'a "
                                       "été déplacé, vos données restent dans le répertoire de sauvegarde "
                                       "actuel."),
                        ici);
    } else {
        // Why, as the move met it; nothing was moved, or it was undone.
        afficherMessage(3, titre,
                        QStringLiteral("Le déplacement du répertoire de sauvegarde a échoué : ") + issue.raison
                            + QStringLiteral(". Vos données restent dans le répertoire de sauvegarde actuel, ") + ici
                            + QLatin1Char('.'),
                        QString());
    }
    // What the data's folder holds that the disk did not confirm (the
    // preparations saved before the move).
    afficherNonConfirmes(issue.nonConfirmes);
}

namespace
{
void sauvegarderAvantSortie(Session& session);
} // namespace

void Trel::on_ActionDeconnecter()
{
    try {
        if (!confirmerSortie(false))
            return;
        // The threads are stopped and waited for by the logout itself.
        arreterTravaux();
        try {
            sauvegarderAvantSortie(*getSession());
        } catch (ExceptionsQuorvane* e) {
            // A save that fails asks, as the quit's does, whether to log out
            // all the same ("No" keeps the session and its work); any other
            // error ends the logout.
            bool quandMeme = false;
            const bool dit = afficherEchecEnregistrement(e, true, &quandMeme, true);
            if (!dit)
                afficherException(e);
            delete e;
            if (!dit || !quandMeme)
                return;
        }
        finirDeconnexion();
    } catch (ExceptionsQuorvane* e) {
        if (!afficherEchecEnregistrement(e, false))
            afficherException(e);
        delete e;
    } catch (const std::exception& e) {
        const char* texte = e.what();
        ExceptionsQuorvane erreur(CodeErreur::CLIENT_DEMARRAGE,
                                  QStringList{texte && *texte ? QString::fromLocal8Bit(texte)
                                                              : QStringLiteral("Unknown exception")});
        afficherException(&erreur);
    } catch (...) {
        ExceptionsQuorvane erreur(CodeErreur::CLIENT_DEMARRAGE);
        afficherException(&erreur);
    }
}

// A thread killed in the middle of a request would leave the connection lock
// held and its objects half-written; each is asked to stop at its next step
// and waited for instead.
void Trel::arreterTravaux()
{
    // An exchange a screen waits for (below in this very call stack, its box
    // running the event loop) is cut first: it may be using the batch let go
    // just below.
    PopupEchange::interrompreTout();
    // The batch sends under this session: it is let go before the session
    // stops or goes, and saves itself without waiting for the operator. Its
    // monitor, application-modal, would stand over the next login.
    if (m_dialogBatch) {
        m_dialogBatch->setBatch(nullptr);
        m_dialogBatch->hide();
    }
    Session* session = getSession();
    if (m_threadReleve && m_threadReleve->isRunning()) {
        // This thread is blocked in the waits below: the run must not wait
        // for it any more.
        m_threadReleve->abandonner();
        m_threadReleve->arreter();
    }
    if (session && session->isRunning())
        session->requestInterruption();
    if (m_threadReleve) {
        if (session && session->getReceptions())
            session->getReceptions()->attendreFin(m_threadReleve);
        else
            m_threadReleve->wait();
    }
    if (m_dialogReleveInvite)
        m_dialogReleveInvite->arreter();
    if (!session)
        return;
    session->wait();
    ModelListeOperation* receptions = session->getReceptions();
    if (!receptions)
        return;
    // A pickup started from a worker posts its new rows to the model's thread:
    // they are in the list once the posted changes have run.
    QCoreApplication::sendPostedEvents(receptions, QEvent::MetaCall);
    for (int ligne = 0; ligne < receptions->rowCount(); ++ligne) {
        if (Operation* operation = receptions->getOperation(ligne))
            operation->wait();
    }
}

namespace
{
// The save before a quit or a logout. When only the remembering of the
// password failed (no credential store answered; raised once all the rest is
// saved), the user is told that (once per session) and the quit or logout goes
// on: there is nothing lost to weigh against leaving.
void sauvegarderAvantSortie(Session& session)
{
    try {
        session.sauvegarder();
    } catch (ExceptionsQuorvane* e) {
        if (e->getCode() != CodeErreur::MEMORISATION_MOT_DE_PASSE)
            throw;
        Trel::instance()->signalerMemorisationImpossible(e);
        delete e;
    }
}
} // namespace

void Trel::deconnecter()
{
    arreterTravaux();
    sauvegarderAvantSortie(*getSession());
    finirDeconnexion();
}

void Trel::finirDeconnexion()
{
    Session* session = getSession();
    m_iconeSysteme->hide();
    m_tabEnvoi->fermerWizards();
    hide();
    m_montreeDansLaSession = false;
    // Also when the operator refused the account (no question asked then):
    // the next user finds no authentication secret.
    m_dialogCertificat->reinitialiser();
    session->reinitialiser();
    m_dialogLogin->remplir();
    m_dialogLogin->show();
}

bool Trel::confirmerSortie(bool quitter)
{
    Session* session = getSession();
    const QString titre = quitter ? QStringLiteral("Sortie de l'application") : QStringLiteral("Fin de session");
    const QString question = quitter ? QStringLiteral("<font size=4>Voulez vous vraiment quitter ?")
                                     : QStringLiteral("<font size=4>Voulez vous vraiment vous déconnecter ?");
    QString lignes;
    if ((!session->getSauverReceptions() || !session->estAbonne()) && session->getReceptions()
        && session->getReceptions()->getNbRecues() >= 1)
        lignes += QStringLiteral(
            "<br> &nbsp; &nbsp;  - <b><font color=#aa0000 size=5> vos courriers relevés à ouvrir </font></b>");
    if (!session->getSauverPreparations() && session->getPreparations()
        && session->getPreparations()->getNbNonEnvoyees() >= 1)
        lignes += QStringLiteral(
            "<br> &nbsp; &nbsp;  - <b><font color=#aa0000 size=5> vos enveloppes préparées </font></b>");
    bool fichiersContacts = false;
    try {
        fichiersContacts =
            !ConfigurationQuorvane::getGroupesParametres(QStringLiteral("Contacts"), CONFIGURATION_ABONNE).isEmpty();
    } catch (ExceptionsQuorvane* e) {
        // No subscriber settings open (nobody logged in): no contact files.
        delete e;
    }
    if (fichiersContacts)
        session->setSauverContacts(false);
    else if (!session->getSauverContacts() && session->getContacts() && session->getContacts()->rowCount() >= 1)
        lignes += QStringLiteral("<br> &nbsp; &nbsp;  - votre liste de contacts");

    const QString texte =
        lignes.isEmpty()
            ? question
            : QStringLiteral("<font size=4>Attention, vous allez perdre définitivement sur cet ordinateur :<br>") + lignes
                  + QStringLiteral("<br><br>") + question;
    if (!m_sortieSansQuestion && !questionAvertissement(this, titre, texte, QStringLiteral("Oui"), QStringLiteral("Non")))
        return false;
    m_dialogCertificat->reinitialiser();
    // The quit may still be refused (a save that fails, then "No"): the
    // strong authentication goes with its secret, so that the next
    // registered letter asks for the means again instead of signing with
    // the wiped secret.
    session->effacerAuthentification();
    return true;
}

// ---------------------------------------------------------------------------
// Close and show
// ---------------------------------------------------------------------------

void Trel::closeEvent(QCloseEvent* evenement)
{
    if (evenement->type() != QEvent::Close) {
        QMainWindow::closeEvent(evenement);
        return;
    }
    // An event handler: nothing may leave it.
    try {
        // 1.
        if (!confirmerSortie(true)) {
            m_installationAcceptee = false;
            evenement->ignore();
            return;
        }

        // 2-3.
        bool erreur = false;
        // The save's failure asked its own question already: its answer.
        std::optional<bool> quitterMalgreEchec;
        try {
            arreterTravaux();
            if (Session* session = getSession())
                sauvegarderAvantSortie(*session);
            if (std::exchange(m_installationAcceptee, false))
                m_miseAJour->faireActions(MOMENT_INSTALLATION);
        } catch (ExceptionsQuorvane* e) {
            // Traced when it was built.
            bool quitter = false;
            if (!m_sortieSansQuestion && afficherEchecEnregistrement(e, true, &quitter))
                quitterMalgreEchec = quitter;
            else if (!m_sortieSansQuestion)
                afficherException(e);
            delete e;
            erreur = true;
        } catch (const std::exception& e) {
            const char* texte = e.what();
            const QString details =
                texte && *texte ? QString::fromLocal8Bit(texte) : QStringLiteral("Unknown exception");
            if (m_sortieSansQuestion)
                Trace::tracer(QStringLiteral("Trel::closeEvent - Impossible de fermer TREL : ") + details);
            else
                afficherMessage(3, QStringLiteral("Erreur Quorvane"), QStringLiteral("<b>Impossible de fermer TREL.</b>"),
                                QStringLiteral("<b>") + details + QStringLiteral("</b>"));
            erreur = true;
        } catch (...) {
            if (m_sortieSansQuestion)
                Trace::tracer(QStringLiteral("Trel::closeEvent - Impossible de fermer TREL."));
            else
                afficherMessage(3, QStringLiteral("Erreur"),
                                QStringLiteral("<b>Impossible de fermer TREL.<br><br>Merci de contacter notre support "
                                               "pour en déterminer la cause.</b>"),
                                QString());
            erreur = true;
        }
        if (erreur && !m_sortieSansQuestion) {
            // One question after an error; its default keeps the user's work.
            const bool quitter = quitterMalgreEchec
                                     ? *quitterMalgreEchec
                                     : QMessageBox::critical(
                                           this, QStringLiteral("Erreur"),
                                           QStringLiteral("Une erreur est survenue, voulez-vous quitter l'application?"),
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                                           == QMessageBox::Yes;
            if (!quitter) {
                evenement->ignore();
                return;
            }
            QCoreApplication::exit(-1);
        }

        // 4.
        m_iconeSysteme->hide();
        QApplication::clipboard()->clear();
        supprimerRepertoire(TabEnvoi::repertoireApercus(), true);
        // No update transfer may outlive the process's end on its thread.
        m_miseAJour->arreter();

        // 5. Nothing of the session's is left on a worker when the process
        // ends.
        if (Session* session = getSession())
            session->terminerTravauxDeFond();
        if (!estProxifie())
            ServicesBureau::terminerProcessus(0);
        evenement->accept();
    } catch (ExceptionsQuorvane* e) {
        if (!m_sortieSansQuestion)
            afficherException(e);
        delete e;
        evenement->ignore();
    } catch (...) {
        if (!m_sortieSansQuestion)
            afficherException(nullptr);
        evenement->ignore();
    }
}

void Trel::quitterSansQuestion()
{
    // A second stop while this one saves changes nothing.
    if (m_sortieSansQuestion)
        return;
    m_sortieSansQuestion = true;
    Trace::tracer(QStringLiteral("Trel::quitterSansQuestion - fin demandée par le système"));
    // From here no channel waits on the operator and no box opens, whatever
    // runs during the quit (a pickup's end, a sending's summary).
    Interruption::arreterProcessus();
    // A store that does not answer (locked, its prompt unanswered) must not
    // hold the end back.
    CoffreIdentifiants::abregerAttentes();
    // Straight to the close's steps: QWidget::close() does nothing while a
    // close is already asking its question, and that question may be open.
    QCloseEvent fermeture;
    closeEvent(&fermeture);
    if (!fermeture.isAccepted()) {
        // Only an error of the close itself leaves it unaccepted.
        ServicesBureau::terminerProcessus(0);
    } else if (estProxifie()) {
        // A proxied run's close ends the event loops, not the process.
        hide();
        QCoreApplication::exit(0);
    }
    // Here only in a proxied run or when a test watches the process's ends.
    m_sortieSansQuestion = false;
}

void Trel::signalerMemorisationImpossible(ExceptionsQuorvane* e)
{
    if (m_sortieSansQuestion || std::exchange(m_memorisationSignalee, true))
        return;
    afficherException(e);
}

void Trel::showEvent(QShowEvent* evenement)
{
    if (evenement->type() == QEvent::Show && !m_montreeDansLaSession) {
        m_montreeDansLaSession = true;
        try {
            m_tabEnvoi->initialiser();
            m_tabReception->initialiser();
            // Once the window itself is on screen: shown from here, the
            // dialog went under the window that the show then brings up.
            if (!getSession()->estAbonne())
                QMetaObject::invokeMethod(m_dialogReleveInvite, &DialogReleveInvite::show, Qt::QueuedConnection);
        } catch (ExceptionsQuorvane* e) {
            afficherException(e);
            delete e;
        } catch (...) {
            afficherException(nullptr);
        }
    }
    QMainWindow::showEvent(evenement);
}
