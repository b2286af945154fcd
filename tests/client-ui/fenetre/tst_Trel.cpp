// The main client window under the offscreen platform: construction, title
// rules, set-up after login by the account settings, the menu actions, and
// the central error display with its message helpers. The quit and logout
// questions and the close sequence are in tst_TrelSortie.cpp.
#include "TrelTest.h"

#include "DialogAboutQuorvane.h"
#include "DialogCarnetAdresses.h"
#include "DialogLogin.h"
#include "DialogPreferences.h"
#include "TabEnvoi.h"
#include "questionAvertissement.h"

#include "exchange/ModelListeContact.h"
#include "model/Destinataire.h"
#include "model/Profil.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QSignalSpy>

#include <atomic>
#include <cstdio>

namespace
{
// Tells the test when the display freed it.
class ExceptionTemoin : public ExceptionsQuorvane
{
public:
    // Keeps a pointer to a flag owned by the test; the flag must outlive the exception, which is
    // why depuisUnAutreFil waits for it before returning.
    ExceptionTemoin(int code, std::atomic<bool>* detruite) : ExceptionsQuorvane(code), m_detruite(detruite) {}
    // Sets the flag when the display deletes the exception; atomic, since that may happen on
    // another thread than the one reading it.
    ~ExceptionTemoin() override { *m_detruite = true; }

private:
    std::atomic<bool>* m_detruite;
};

// Top-level menu titles in order, mnemonic ampersands kept as the window sets them.
QStringList titresMenus(QMenuBar* barre)
{
    QStringList titres;
    for (QAction* action : barre->actions())
        titres << action->text();
    return titres;
}

// Separators come out as "-", so a comparison also checks where they stand.
QStringList textesActions(QMenu* menu)
{
    QStringList textes;
    for (QAction* action : menu->actions())
        textes << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return textes;
}

QStringList titresOnglets(QTabWidget* onglets)
{
    QStringList titres;
    for (int i = 0; i < onglets->count(); ++i)
        titres << onglets->tabText(i);
    return titres;
}

// The last n bytes of the trace file, read here without the trace class.
QString finTraces(const QString& chemin, qint64 n)
{
    // Empty when the trace file cannot be opened, which would make the expected details end right
    // after the dashes.
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::ReadOnly))
        return QString();
    // Only when the file is longer than n is the start skipped; a shorter file is read whole.
    if (fichier.size() > n)
        fichier.seek(fichier.size() - n);
    // boite expects the clipboard to end with exactly this text for n of 2000.
    return QString::fromLocal8Bit(fichier.readAll());
}
} // namespace

class TestTrel : public TrelTest
{
    Q_OBJECT

    QMenuBar* barre() const { return m_fenetre->menuBar(); }
    // Found by object name on each call, so it always reflects the tabs as they are after the
    // latest initialiser.
    QTabWidget* onglets() const { return m_fenetre->findChild<QTabWidget*>(QStringLiteral("tabWidgetMode")); }

    void ecrireAbonne(const QString& cle, const QString& valeur)
    {
        // Written in the subscriber's scope, the one initialiser and the title read back in these
        // tests.
        ConfigurationQuorvane::setParametre(cle, valeur, CONFIGURATION_ABONNE);
    }

private Q_SLOTS:
    void construction()
    {
        // The test binary is also run as a child for avantLaFenetre; every other test returns at
        // once there.
        if (ProcessusEnfant::estEnfant())
            return;
        QCOMPARE(Trel::instance(), m_fenetre);
        QCOMPARE(m_fenetre->objectName(), QStringLiteral("TrelClass"));
        QCOMPARE(m_fenetre->size(), QSize(760, 570));
        QCOMPARE(m_fenetre->windowTitle(), QStringLiteral("Quorvane"));
        QVERIFY(!m_fenetre->windowIcon().isNull());
        QVERIFY(Trel::getSession());
        QCOMPARE(titresOnglets(onglets()), (QStringList{QStringLiteral("Réception"), QStringLiteral("Envoi")}));
        QCOMPARE(titresMenus(barre()), (QStringList{QStringLiteral("&Fichier"), QStringLiteral("Aide")}));
        // Without the proxifier's files in the working folder there is no proxy entry.
        auto* fichier = m_fenetre->findChild<QMenu*>(QStringLiteral("menu_Fichier"));
        // The two separators sit next to each other, with no proxy entry between them.
        QCOMPARE(textesActions(fichier),
                 (QStringList{QStringLiteral("Site Web de Quorvane"), QStringLiteral("Contacts..."),
                              QStringLiteral("Préférences"), QStringLiteral("-"), QStringLiteral("-"),
                              QStringLiteral("Déconnecter"), QStringLiteral("Quitter")}));
        auto* aide = m_fenetre->findChild<QMenu*>(QStringLiteral("menuAide"));
        QCOMPARE(textesActions(aide), (QStringList{QStringLiteral("A propos de Quorvane..."),
                                                  QStringLiteral("Vérifier les mises à jour")}));
        QVERIFY(m_fenetre->getSystemTrayIcon());
        // The tray icon exists from construction but stays hidden until a subscriber's set-up
        // shows it.
        QVERIFY(!m_fenetre->getSystemTrayIcon()->isVisible());
        const QStringList menuIcone = textesActions(m_fenetre->getSystemTrayIcon()->contextMenu());
        QCOMPARE(menuIcone, (QStringList{QStringLiteral("Relever"), QStringLiteral("Quitter")}));
        // The login dialog has no parent, so hiding the main window leaves it free to show.
        QVERIFY(m_fenetre->getDialogLogin() && !m_fenetre->getDialogLogin()->parent());
        QVERIFY(m_fenetre->getMiseAJour());
        QVERIFY(m_fenetre->getPopUpReleve());
    }

    void versionCourante_data()
    {
        QTest::addColumn<QString>("distribution");
        QTest::addColumn<QString>("attendue");
        // No distribution version falls back to the built-in one; an older or equal one keeps it;
        // a newer one, including one with fewer parts, replaces it.
        QTest::newRow("vide") << QString() << QStringLiteral("2.4.5.36");
        QTest::newRow("plus ancienne") << QStringLiteral("2.4.5.35") << QStringLiteral("2.4.5.36");
        QTest::newRow("egale") << QStringLiteral("2.4.5.36") << QStringLiteral("2.4.5.36");
        QTest::newRow("plus recente") << QStringLiteral("2.4.5.37") << QStringLiteral("2.4.5.37");
        QTest::newRow("majeure") << QStringLiteral("3.0") << QStringLiteral("3.0");
    }

    void versionCourante()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(QString, distribution);
        QFETCH(QString, attendue);
        ConfigurationQuorvane::setParametre(ClesConfiguration::MISE_AJOUR_VERSION_DISTRIBUTION, distribution,
                                            CONFIGURATION_SYSTEME);
        QCOMPARE(Trel::versionCourante(), attendue);
        // Reset to empty so later rows and tests see the built-in version again.
        ConfigurationQuorvane::setParametre(ClesConfiguration::MISE_AJOUR_VERSION_DISTRIBUTION, QString(),
                                            CONFIGURATION_SYSTEME);
    }

    void repertoireConfiguration()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // From the folder the fixture starts in, the answer is the relative ".".
        QCOMPARE(Trel::getRepertoireConfiguration(), QStringLiteral("."));
        const QString avant = QDir::currentPath();
        QDir::setCurrent(m_dossier->home());
        const QString ailleurs = Trel::getRepertoireConfiguration();
        // The working folder is restored before any comparison, so a failure cannot leave it moved
        // for later tests.
        QDir::setCurrent(avant);
        // The user's own settings folder, never a system one.
        QCOMPARE(ailleurs, m_dossier->home() + QStringLiteral("/.config/Quorvane/Trel"));
    }

    void titre_data()
    {
        QTest::addColumn<bool>("abonne");
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QString>("prenom");
        QTest::addColumn<QString>("fonction");
        QTest::addColumn<QString>("entreprise");
        QTest::addColumn<QString>("nomComplet");
        QTest::addColumn<QString>("attendu");
        QTest::addColumn<QString>("nomCompletApres");
        // Every subscriber title starts with this; a guest's has no user code at all.
        const QString debut = QStringLiteral("Quorvane Trel! - Code utilisateur : abonne@exemple.fr");
        QTest::newRow("invite") << false << QStringLiteral("Martin") << QString() << QString() << QString() << QString()
                                << QStringLiteral("Quorvane Trel! - Invité") << QString();
        // A stored full name is replaced by first name and surname, which are written back into
        // the subscriber settings.
        QTest::newRow("prenom et nom, ecrit en retour")
            << true << QStringLiteral("Martin") << QStringLiteral("Éloïse") << QString() << QString()
            << QStringLiteral("Ancien") << debut + QStringLiteral(" - Éloïse Martin") << QStringLiteral("Éloïse Martin");
        // A one-letter surname is not used; function and company join with a space instead.
        QTest::newRow("nom d'une lettre: fonction et entreprise")
            << true << QStringLiteral("M") << QString() << QStringLiteral("Direction") << QStringLiteral("ACME")
            << QString() << debut + QStringLiteral(" - Direction ACME") << QStringLiteral("Direction ACME");
        QTest::newRow("rien: nom complet enregistre")
            << true << QStringLiteral("M") << QString() << QString() << QString() << QStringLiteral("Cabinet Durand")
            << debut + QStringLiteral(" - Cabinet Durand") << QStringLiteral("Cabinet Durand");
        // A one-character stored name is not shown, yet the settings keep it as it was.
        QTest::newRow("rien et nom complet d'un caractere")
            << true << QStringLiteral("M") << QString() << QString() << QString() << QStringLiteral("X") << debut
            << QStringLiteral("X");
        QTest::newRow("rien et nom complet vide")
            << true << QString() << QString() << QString() << QString() << QString() << debut << QString();
    }

    void titre()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(bool, abonne);
        QFETCH(QString, nom);
        QFETCH(QString, prenom);
        QFETCH(QString, fonction);
        QFETCH(QString, entreprise);
        QFETCH(QString, nomComplet);
        QFETCH(QString, attendu);
        QFETCH(QString, nomCompletApres);
        connecter(abonne);
        // Written before the profile is set, so the title can fall back to it when the profile
        // gives nothing.
        ecrireAbonne(ClesConfiguration::COMPTE_NOM_COMPLET, nomComplet);
        Profil* profil = session()->getProfil();
        profil->setNom(nom);
        profil->setPrenom(prenom);
        profil->setFonction(fonction);
        profil->setEntreprise(entreprise);
        m_fenetre->mettreAJourTitre();
        QCOMPARE(m_fenetre->windowTitle(), attendu);
        // Only a subscriber has settings to check; a guest writes none.
        if (abonne)
            QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_NOM_COMPLET, CONFIGURATION_ABONNE),
                     nomCompletApres);
    }

    // "Compte/Inscription_autorisee" of exactly "true" adds the registration
    // tab and menu; "True" does not; a later login without it removes them.
    void inscriptionEtMenus()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        connecter(true);
        // "True" with a capital is not taken as allowed; batch mode off keeps the extra menu out
        // while the tray icon shows.
        ecrireAbonne(ClesConfiguration::COMPTE_INSCRIPTION_AUTORISEE, QStringLiteral("True"));
        ecrireAbonne(ClesConfiguration::COMPTE_MODE_BATCH, QStringLiteral("false"));
        m_fenetre->initialiser();
        QCOMPARE(titresOnglets(onglets()), (QStringList{QStringLiteral("Réception"), QStringLiteral("Envoi")}));
        QCOMPARE(titresMenus(barre()), (QStringList{QStringLiteral("&Fichier"), QStringLiteral("Aide")}));
        QVERIFY(m_fenetre->getSystemTrayIcon()->isVisible());

        ecrireAbonne(ClesConfiguration::COMPTE_INSCRIPTION_AUTORISEE, QStringLiteral("true"));
        ecrireAbonne(ClesConfiguration::COMPTE_MODE_BATCH, QStringLiteral("true"));
        // Left on the second tab before the set-up, which brings the first tab back as current.
        onglets()->setCurrentIndex(1);
        m_fenetre->initialiser();
        QCOMPARE(titresOnglets(onglets()), (QStringList{QStringLiteral("Réception"), QStringLiteral("Inscription"),
                                                       QStringLiteral("Envoi")}));
        QCOMPARE(onglets()->currentIndex(), 0);
        QCOMPARE(titresMenus(barre()),
                 (QStringList{QStringLiteral("&Fichier"), QStringLiteral("Mode multi-destinataires"),
                              QStringLiteral("Assistant d'inscription"), QStringLiteral("Aide")}));
        // A second set-up inserts nothing twice.
        m_fenetre->initialiser();
        // Three tabs and four menus: nothing inserted twice by the repeated set-up.
        QCOMPARE(onglets()->count(), 3);
        QCOMPARE(barre()->actions().size(), 4);

        ecrireAbonne(ClesConfiguration::COMPTE_INSCRIPTION_AUTORISEE, QStringLiteral("false"));
        m_fenetre->initialiser();
        QCOMPARE(titresOnglets(onglets()), (QStringList{QStringLiteral("Réception"), QStringLiteral("Envoi")}));
        // The mass-sending menu, once in, stays until the end of the process.
        QCOMPARE(titresMenus(barre()), (QStringList{QStringLiteral("&Fichier"), QStringLiteral("Mode multi-destinataires"),
                                                   QStringLiteral("Aide")}));
    }

    void ongletEnvoiInvite()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        connecter(false);
        m_fenetre->initialiser();
        // The Ui struct is copied, but its members point to the same widgets, so it still reads
        // them after the second set-up.
        const Ui::TabEnvoiClass envoi = m_fenetre->getTabEnvoi()->getUi();
        QVERIFY(!envoi.PostItInvite->isHidden());
        QVERIFY(!envoi.pushButtonComposer->isEnabled());
        QVERIFY(!envoi.tableViewEnvoi->isEnabled());
        connecter(true);
        m_fenetre->initialiser();
        QVERIFY(envoi.PostItInvite->isHidden());
        QVERIFY(envoi.tableViewEnvoi->isEnabled());
    }

    // The main window, each tab shown, on a 1366 x 768 and an 800 x 600
    // screen: it fits (it was 825 px wide), every control within reach, no
    // text cut.
    void tailleEcran_data()
    {
        QTest::addColumn<QSize>("ecran");
        QTest::addColumn<int>("onglet");
        // Two screen sizes by three tabs: six rows.
        for (const QSize& ecran : {ControleEcran::GRAND, ControleEcran::PETIT})
            for (int onglet = 0; onglet < 3; ++onglet)
                QTest::addRow("%s, onglet %d", qPrintable(ControleEcran::nom(ecran)), onglet) << ecran << onglet;
    }

    void tailleEcran()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(QSize, ecran);
        QFETCH(int, onglet);
        connecter(true);
        // Registration allowed, so the third tab exists to be shown.
        ecrireAbonne(ClesConfiguration::COMPTE_INSCRIPTION_AUTORISEE, QStringLiteral("true"));
        m_fenetre->initialiser();
        QCOMPARE(onglets()->count(), 3);
        onglets()->setCurrentIndex(onglet);
        const QStringList problemes = ControleEcran::verifier(m_fenetre, ecran, true);
        const QStringList coupes = ControleEcran::textesCoupes(m_fenetre);
        // Hidden and the setting restored before the checks, since a failed QVERIFY returns at
        // once and would skip them.
        m_fenetre->hide();
        ecrireAbonne(ClesConfiguration::COMPTE_INSCRIPTION_AUTORISEE, QStringLiteral("false"));
        QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QStringLiteral("\n"))));
        QCOMPARE(coupes, QStringList());
    }

    void questionAvertissement_data()
    {
        QTest::addColumn<QString>("reponse");
        QTest::addColumn<bool>("attendu");
        QTest::newRow("Oui") << QStringLiteral("Oui") << true;
        QTest::newRow("Non") << QStringLiteral("Non") << false;
        // An empty answer means Escape, read as no.
        QTest::newRow("Echap") << QString() << false;
    }

    void questionAvertissement()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(QString, reponse);
        QFETCH(bool, attendu);
        RepondeurModal repondeur;
        if (reponse.isEmpty())
            repondeur.echapper();
        else
            repondeur.appuyer(reponse);
        // Qualified with :: to reach the free function rather than the test slot of the same name.
        QCOMPARE(::questionAvertissement(m_fenetre, QStringLiteral("Titre"), QStringLiteral("<b>Texte</b>"),
                                         QStringLiteral("Oui"), QStringLiteral("Non")),
                 attendu);
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().icone, QMessageBox::Warning);
        QCOMPARE(repondeur.boites().first().boutons, (QStringList{QStringLiteral("Oui"), QStringLiteral("Non")}));
    }

    void actionsDuMenu()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        EnregistreurUrl urls;
        m_fenetre->on_ActionSite_Web();
        // The recorder takes the one URL the action opens, of https scheme.
        QCOMPARE(urls.urls().size(), 1);
        QCOMPARE(urls.urls().first().scheme(), QStringLiteral("https"));

        m_fenetre->on_ActionAPropos();
        QVERIFY(m_fenetre->getDialogAboutQuorvane()->isVisible());
        m_fenetre->getDialogAboutQuorvane()->hide();

        // As a guest, contacts and then preferences are each refused with a warning box: two boxes
        // in all.
        connecter(false);
        RepondeurModal repondeur;
        m_fenetre->on_ActionContacts();
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Fonctionnalité désactivée"));
        QCOMPARE(repondeur.boites().first().texte,
                 QStringLiteral("Cette fonctionnalité n'est pas accessible en mode invité."));
        QCOMPARE(repondeur.boites().first().icone, QMessageBox::Warning);
        m_fenetre->on_ActionPreferences();
        QCOMPARE(repondeur.boites().size(), 2);

        connecter(true);
        // For a subscriber the guest block is off and no further box appears; the address book
        // opens as a child of the window.
        QVERIFY(!Trel::bloquerModeInvite());
        m_fenetre->on_ActionContacts();
        QCOMPARE(repondeur.boites().size(), 2);
        auto* carnet = m_fenetre->findChild<DialogCarnetAdresses*>();
        QVERIFY(carnet && carnet->isVisible());
        carnet->hide();
    }

    // The preferences: refused to a guest; Ok copies the choices to the
    // session and the subscriber settings; a cancel reloads the dialog.
    void preferences()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        connecter(true);
        // Starting state: contacts and receptions not saved, batch off, ten pickup threads;
        // charger loads it into the dialog.
        session()->setSauverContacts(false);
        session()->setSauverReceptions(false);
        ecrireAbonne(ClesConfiguration::COMPTE_MODE_BATCH, QStringLiteral("false"));
        ecrireAbonne(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QStringLiteral("10"));
        m_fenetre->getDialogPreferences()->charger();
        // Counts emissions of initCertificatParDefaut: one after Ok, none after Cancel.
        QSignalSpy initCertificat(m_fenetre, &Trel::initCertificatParDefaut);
        RepondeurModal repondeur;
        // Run on the dialog once it is shown modal: tick contacts and batch, set 25 threads, press
        // OK.
        repondeur.agir([](QWidget* dialogue) {
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("checkBoxContacts"));
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("checkBoxModeBatch"));
            RepondeurModal::saisirDans(dialogue, QStringLiteral("spinBoxNbeThreadsReleve"), QStringLiteral("25"));
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        m_fenetre->on_ActionPreferences();
        QCOMPARE(repondeur.boites().first().objet, QStringLiteral("dialogPreferencesClass"));
        QVERIFY(session()->getSauverContacts());
        // Receptions, never touched in the dialog, stay off.
        QVERIFY(!session()->getSauverReceptions());
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_MODE_BATCH, CONFIGURATION_ABONNE),
                 QStringLiteral("true"));
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, CONFIGURATION_ABONNE),
                 QStringLiteral("25"));
        QCOMPARE(initCertificat.size(), 1);

        // Edits abandoned by a cancel are dropped: the dialog shows the session again.
        repondeur.agir([](QWidget* dialogue) {
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("checkBoxContacts"));
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("Cancel"));
        });
        m_fenetre->on_ActionPreferences();
        QVERIFY(session()->getSauverContacts());
        QVERIFY(m_fenetre->findChild<QCheckBox*>(QStringLiteral("checkBoxContacts"))->isChecked());
        // Cancel neither changes the session nor emits the signal again, and the checkbox shows
        // the saved state.
        QCOMPARE(initCertificat.size(), 1);
    }

    // Shown in a guest session, the window opens the guest pickup.
    void affichageInvite()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        connecter(false);
        m_fenetre->initialiser();
        m_fenetre->hide();
        // Hidden then shown again so the guest pickup dialog comes up above the window.
        m_fenetre->show();
        auto* releveInvite = m_fenetre->findChild<QDialog*>(QStringLiteral("DialogReleveInviteClass"));
        QVERIFY(releveInvite);
        // Once the window itself is shown, so that the dialog comes above it.
        QTRY_VERIFY(releveInvite->isVisible());
        releveInvite->hide();
        // Back from minimised, the window is the session's already: the
        // dialog the guest closed stays closed.
        m_fenetre->setWindowState(Qt::WindowMinimized);
        // Restoring from minimised is not a new show: processing the events leaves the closed
        // dialog closed.
        m_fenetre->setWindowState(Qt::WindowNoState);
        QCoreApplication::processEvents();
        QVERIFY(!releveInvite->isVisible());
        m_fenetre->hide();
    }

    // --- Central display -----------------------------------------------------

    void boite_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("parametres");
        QTest::addColumn<QString>("titre");
        QTest::addColumn<int>("icone");
        QTest::addColumn<bool>("avecDetails");
        const QStringList lignes{QStringLiteral("/tmp/a.dat"), QStringLiteral("Classe::methode")};
        // -1 stands for a null exception: the text is that of CodeErreur::CRITIQUE, a critical
        // "Erreur" box with no details.
        QTest::newRow("pointeur nul: 101") << -1 << QStringList() << QStringLiteral("Erreur")
                                           << int(QMessageBox::Critical) << false;
        // Codes 5001 and 5999 give an information box with no details; 4999 and 6000, just
        // outside, give a critical one with details.
        QTest::newRow("information 5001") << 5001 << lignes << QStringLiteral("Quorvane")
                                          << int(QMessageBox::Information) << false;
        QTest::newRow("information 5999") << 5999 << lignes << QStringLiteral("Quorvane")
                                          << int(QMessageBox::Information) << false;
        QTest::newRow("erreur 300") << 300 << lignes << QStringLiteral("Erreur") << int(QMessageBox::Critical) << true;
        QTest::newRow("4999 est une erreur") << 4999 << lignes << QStringLiteral("Erreur")
                                             << int(QMessageBox::Critical) << true;
        QTest::newRow("6000 est une erreur") << 6000 << lignes << QStringLiteral("Erreur")
                                             << int(QMessageBox::Critical) << true;
        // An error with no parameters still has details: an empty first part, the dashed line,
        // then the trace tail.
        QTest::newRow("sans parametre") << 303 << QStringList() << QStringLiteral("Erreur")
                                        << int(QMessageBox::Critical) << true;
    }

    void boite()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(int, code);
        QFETCH(QStringList, parametres);
        QFETCH(QString, titre);
        QFETCH(int, icone);
        QFETCH(bool, avecDetails);
        // 2500 characters make the trace longer than the 2000-byte tail read below, so the seek
        // path is taken.
        Trace::tracer(QString(2500, QLatin1Char('x')));
        std::unique_ptr<ExceptionsQuorvane> exception;
        if (code >= 0)
            exception.reset(new ExceptionsQuorvane(code, parametres));
        const QString message =
            exception ? exception->getMessage() : ExceptionsQuorvane(CodeErreur::CRITIQUE).getMessage();
        // Set beforehand to tell whether the display wrote the details to the clipboard.
        QApplication::clipboard()->setText(QStringLiteral("avant"));
        RepondeurModal repondeur;
        Trel::afficherException(exception.get());
        QCOMPARE(repondeur.boites().size(), 1);
        const RepondeurModal::Boite vue = repondeur.boites().first();
        QCOMPARE(vue.titre, titre);
        QCOMPARE(int(vue.icone), icone);
        QCOMPARE(vue.texte, message);
        if (!avecDetails) {
            QVERIFY(vue.details.isEmpty());
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("avant"));
            return;
        }
        // Details are the parameters one per line, a dashed line, then the last 2000 bytes of the
        // trace.
        const QString attendu = parametres.join(QLatin1Char('\n'))
                                + QStringLiteral("\n----------------------------------\n")
                                + finTraces(m_dossier->cheminTraces(), 2000);
        QCOMPARE(QApplication::clipboard()->text(), attendu);
        // The box's text view turns CR LF into line feeds.
        QCOMPARE(vue.details, QString(attendu).remove(QLatin1Char('\r')));
    }

    // From a worker: the call returns at once, the box comes up on the
    // interface thread, and the exception handed over is freed once shown.
    void depuisUnAutreFil()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // Set by ExceptionTemoin's destructor, and read on this thread while the display may free
        // it elsewhere.
        std::atomic<bool> detruite{false};
        RepondeurModal repondeur;
        std::unique_ptr<QThread> fil(QThread::create(
            [&detruite]() { Trel::afficherException(new ExceptionTemoin(CodeErreur::FICHIER_LIRE, &detruite)); }));
        fil->start();
        // The worker ends at once: afficherException does not wait for the box, which has not
        // appeared yet.
        QVERIFY(fil->wait(5000));
        QCOMPARE(repondeur.boites().size(), 0);
        // The exception is kept alive until it has been shown.
        QVERIFY(!detruite);
        // attendre runs the event loop until one box appears on the interface thread; only
        // afterwards is the exception freed.
        QVERIFY(repondeur.attendre(1));
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Erreur"));
        QTRY_VERIFY(detruite);
    }

    // Before any window: the worker does not build it; the interface thread does.
    void avantLaFenetre()
    {
        // In the child, with no window built, results are printed as tagged lines for the parent
        // to read.
        if (ProcessusEnfant::estEnfant()) {
            DossierEcrans dossier;
            chargerImages();
            auto* repondeur = new RepondeurModal(this);
            // Prints each box's title as it comes up, before anything else answers it.
            repondeur->setAuPassage([](const RepondeurModal::Boite& boite) {
                std::printf("BOITE|%s\n", qPrintable(boite.titre));
                std::fflush(stdout);
            });
            // Starts true so that only the worker's check after the call can clear it.
            bool construiteSurLeFil = true;
            std::unique_ptr<QThread> fil(QThread::create([&construiteSurLeFil]() {
                Trel::afficherException(new ExceptionsQuorvane(CodeErreur::FICHIER_LIRE));
                // Read on the worker right after the call: still no window means the worker did
                // not build it.
                construiteSurLeFil = Trel::instance() != nullptr;
            }));
            fil->start();
            fil->wait();
            std::printf("FIL|%d\n", int(construiteSurLeFil));
            std::fflush(stdout);
            // Up to ten seconds for the box to come up once the worker has asked for it.
            const bool vue = QTest::qWaitFor([&] { return !repondeur->boites().isEmpty(); }, 10000);
            std::printf("VUE|%d\n", int(vue));
            Trel* fenetre = Trel::instance();
            // The window now exists and belongs to the application's main thread.
            std::printf("FENETRE|%d\n", int(fenetre && fenetre->thread() == QCoreApplication::instance()->thread()));
            std::fflush(stdout);
            return;
        }
        // Runs this same function in a child process and checks the markers it printed.
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("avantLaFenetre"));
        QVERIFY(r.termine);
        QVERIFY2(r.sortie.contains("FIL|0\n"), r.sortie.constData());
        QVERIFY(r.sortie.contains("BOITE|Erreur\n"));
        QVERIFY(r.sortie.contains("FENETRE|1\n"));
    }

    void afficherMessage_data()
    {
        QTest::addColumn<int>("icone");
        QTest::addColumn<QString>("details");
        // The ints are QMessageBox icon values: 1 information, 2 warning, 3 critical.
        QTest::newRow("information") << 1 << QString();
        QTest::newRow("avertissement") << 2 << QString();
        QTest::newRow("critique avec details") << 3 << QStringLiteral("ligne 1\nligne 2");
    }

    void afficherMessage()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(int, icone);
        QFETCH(QString, details);
        RepondeurModal repondeur;
        Trel::afficherMessage(icone, QStringLiteral("Déplacement répertoire de sauvegarde"),
                              QStringLiteral("Le déplacement du répertoire de sauvegarde a échoué"), details);
        QCOMPARE(repondeur.boites().size(), 1);
        const RepondeurModal::Boite vue = repondeur.boites().first();
        QCOMPARE(int(vue.icone), icone);
        QCOMPARE(vue.titre, QStringLiteral("Déplacement répertoire de sauvegarde"));
        // Details are passed through as given: empty for the first two rows, two lines for the
        // critical one.
        QCOMPARE(vue.details, details);
    }

    void afficherNotification()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        EnregistreurNotifications bulles;
        Trel::afficherNotification(QStringLiteral("25 nouveaux courriers"));
        QCOMPARE(bulles.notifications().size(), 1);
        QCOMPARE(bulles.notifications().first().titre, QStringLiteral("Quorvane"));
        QCOMPARE(bulles.notifications().first().texte, QStringLiteral("25 nouveaux courriers"));
        // The bubble carries the product title and lasts 5000 ms.
        QCOMPARE(bulles.notifications().first().dureeMs, 5000);
    }

    // The details copied to the clipboard come from the trace tail: no
    // password digest of the session and no proxy password can be there.
    void pressePapiersSansSecret()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        connecter(true);
        const QString motDePasseProxy = QStringLiteral("Pr0xy-s3cret");
        RepondeurModal repondeur;
        // Fills the proxy dialog with a server, port, login and password, then confirms it, so the
        // password passes through the code that may trace.
        repondeur.agir([&](QWidget* fenetre) {
            RepondeurModal::saisirDans(fenetre, QStringLiteral("lineEditServeur"), QStringLiteral("proxy.exemple"));
            RepondeurModal::saisirDans(fenetre, QStringLiteral("lineEditPort"), QStringLiteral("1080"));
            RepondeurModal::saisirDans(fenetre, QStringLiteral("lineEditLogin"), QStringLiteral("durand"));
            RepondeurModal::saisirDans(fenetre, QStringLiteral("lineEditPassword"), motDePasseProxy);
            RepondeurModal::appuyerSur(fenetre, QStringLiteral("pushButtonOk"));
        });
        m_fenetre->findChild<QDialog*>(QStringLiteral("DialogConfigProxyClass"))->exec();
        // A file-write error with one parameter, which the copied details must carry.
        ExceptionsQuorvane erreur(CodeErreur::FICHIER_ECRIRE, QStringList{QStringLiteral("Classe::methode")});
        Trel::afficherException(&erreur);
        const QString details = QApplication::clipboard()->text();
        QVERIFY(details.contains(QStringLiteral("Classe::methode")));
        // Neither the session's password digest, nor its first 16 characters, may reach the
        // clipboard.
        QVERIFY(!details.contains(QString::fromLatin1(EMPREINTE)));
        QVERIFY(!details.contains(QString::fromLatin1(EMPREINTE).left(16)));
        QVERIFY(!details.contains(motDePasseProxy));
        // The proxy password is not in the trace file either, the source the details are copied
        // from.
        QVERIFY(!m_dossier->lireTraces().contains(motDePasseProxy.toUtf8()));
    }

    // A picture of the main window and its boxes, for a person to look at:
    // written when QUORVANE_CAPTURES names a folder.
    void captures()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        const QString dossier = qEnvironmentVariable("QUORVANE_CAPTURES");
        // With the variable unset or empty, the test is skipped rather than failed.
        if (dossier.isEmpty())
            QSKIP("QUORVANE_CAPTURES non defini");
        QDir().mkpath(dossier);
        connecter(true);
        ecrireAbonne(ClesConfiguration::COMPTE_INSCRIPTION_AUTORISEE, QStringLiteral("true"));
        session()->getProfil()->setNom(QStringLiteral("Martin"));
        session()->getProfil()->setPrenom(QStringLiteral("Éloïse"));
        m_fenetre->initialiser();
        m_fenetre->show();
        QVERIFY(m_fenetre->grab().save(dossier + QStringLiteral("/trel.png")));
        auto* about = m_fenetre->getDialogAboutQuorvane();
        about->show();
        QVERIFY(about->grab().save(dossier + QStringLiteral("/a-propos.png")));
        about->hide();
        auto* proxy = m_fenetre->findChild<QDialog*>(QStringLiteral("DialogConfigProxyClass"));
        proxy->show();
        QVERIFY(proxy->grab().save(dossier + QStringLiteral("/proxy.png")));
        proxy->hide();
        RepondeurModal repondeur;
        // The exit question is pictured, then answered "Non" so the window stays.
        repondeur.agir([&](QWidget* boite) {
            boite->grab().save(dossier + QStringLiteral("/question-sortie.png"));
            RepondeurModal::appuyerSur(boite, QStringLiteral("Non"));
        });
        session()->setSauverContacts(false);
        // Contacts not saved and one new contact in the list: the state the exit question is
        // captured over.
        session()->getContacts()->ajouterContact(new Destinataire());
        m_fenetre->confirmerSortie(true);
    }
};

QTEST_MAIN(TestTrel)
#include "tst_Trel.moc"
