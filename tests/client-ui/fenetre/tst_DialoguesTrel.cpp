// The pictures of the screens, the About box and the proxy dialog, offscreen.
#include "ProcessusEnfant.h"
#include "SupportEcrans.h"

#include "DialogAboutQuorvane.h"
#include "DialogConfigProxy.h"
#include "GardeBoites.h"
#include "Images.h"
#include "PopupEchange.h"
#include "Trel.h"
#include "questionAvertissement.h"
#include "questionSuppression.h"

#include "exchange/CoffreIdentifiants.h"
#include "exchange/Interruption.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QDate>
#include <QDialog>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>

namespace
{
using Accesseur = QPixmap* (*)(int);

// Reads a key back from the system-scope settings, so the proxy tests check what the dialog stored
// there and not what its fields show.
QString systeme(const QString& cle)
{
    return ConfigurationQuorvane::getParametre(cle, CONFIGURATION_SYSTEME);
}

// "freecap.xml" as the proxifier reads it: one SOCKS server, CR LF lines.
QByteArray freecapAttendu(const QString& serveur, const QString& port, const QString& version, const QString& login,
                          const QString& motDePasse)
{
    // Builds one param line with the value spliced in raw through toUtf8, with no XML escaping, so
    // an expected file for a password holding <, ' or & has to be patched afterwards, as proxyOk
    // does.
    const auto param = [](const char* nom, const QString& valeur) {
        return QByteArray("      <param name='") + nom + "' value='" + valeur.toUtf8() + "'/>\r\n";
    };
    // Auth is "1" only when the login is non-empty, and Socks4Ident repeats the login; HttpUser
    // and HttpPass are always empty and InUse always "1". For the row "V4 sans login" the server
    // block therefore carries Login '', Socks4Ident '' and Auth '0'.
    return QByteArray("<?xml version='1.0' encoding='UTF-8' ?>\r\n<freecap>\r\n  <sockschain>\r\n"
                      "    <server name='00000001'>\r\n")
           + param("Server", serveur) + param("Port", port) + param("Version", version) + param("Login", login)
           + param("Socks4Ident", login) + param("Password", motDePasse) + param("HttpUser", QString())
           + param("HttpPass", QString()) + param("HttpAuth", QStringLiteral("0")) + param("InUse", QStringLiteral("1"))
           + param("Auth", login.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"))
           + "    </server>\r\n  </sockschain>\r\n</freecap>\r\n";
}

// Counts the showings of the stoppable box "Opération en cours", however
// briefly it stands.
class CompteurBoitesEchange : public QObject
{
public:
    // Incremented on each Show event of an object inheriting PopupEchange; the delay test compares
    // it with the expected count, 0 or 1.
    int apparitions = 0;
    // Called on the first showing only; the delay test uses it to release the step that waits for
    // the box.
    std::function<void()> aLaPremiere;

protected:
    // The && chain increments only for a PopupEchange being shown, and calls back only when the
    // count reaches exactly 1 and a callback is set. A second showing reaches 2 and does not call
    // again, which matters because a std::promise set twice throws. Returning false lets every
    // event go on to its object.
    bool eventFilter(QObject* objet, QEvent* evenement) override
    {
        if (evenement->type() == QEvent::Show && objet->inherits("PopupEchange") && ++apparitions == 1 && aLaPremiere)
            aLaPremiere();
        return false;
    }
};
} // namespace

// Each slot guarded by estEnfant returns at once in a child process; sansImages is the one whose
// child branch does work. The popup and stop slots have no such guard.
class TestDialoguesTrel : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    // True only when a probe entry could be written to the credential store in initTestCase; the
    // proxy password checks skip when it is false.
    bool m_coffre = false;

    // The dialog writes freecap.xml inside the test data folder; tests pre-fill this path, remove
    // it, or block it with a directory.
    QString cheminFreecap() const { return m_dossier->fichier(QStringLiteral("config/freecap.xml")); }

    // Fills the proxy dialog as a user would and presses a button.
    static void remplir(RepondeurModal& repondeur, const QString& serveur, const QString& port, const QString& login,
                        const QString& motDePasse, const QString& version, const QString& bouton)
    {
        // The callback receives the modal window once it opens and fills the fields by object
        // name. An empty version leaves the radio buttons as the settings set them; otherwise "4"
        // clicks radioButtonV4 and "5" clicks radioButtonV5.
        repondeur.agir([=](QWidget* fenetre) {
            RepondeurModal::saisirDans(fenetre, QStringLiteral("lineEditServeur"), serveur);
            RepondeurModal::saisirDans(fenetre, QStringLiteral("lineEditPort"), port);
            RepondeurModal::saisirDans(fenetre, QStringLiteral("lineEditLogin"), login);
            RepondeurModal::saisirDans(fenetre, QStringLiteral("lineEditPassword"), motDePasse);
            if (!version.isEmpty())
                fenetre->findChild<QRadioButton*>(QStringLiteral("radioButtonV") + version)->click();
            // The button is pressed last, so its handler reads the fields already filled in.
            RepondeurModal::appuyerSur(fenetre, bouton);
        });
    }

private Q_SLOTS:
    // Builds the shared data folder and loads the pictures once for the parent process. A child
    // builds nothing here; sansImages makes its own folder without pictures.
    void initTestCase()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        m_dossier = std::make_unique<DossierEcrans>();
        chargerImages();
        // The credential store is there under scripts/with-keyring.sh only.
        m_coffre = CoffreIdentifiants::enregistrer(QStringLiteral("sonde-tst_DialoguesTrel"), "x")
                   == CoffreIdentifiants::Reussi;
        // Erases the probe entry so the check leaves nothing behind in the user's store.
        if (m_coffre)
            CoffreIdentifiants::effacer(QStringLiteral("sonde-tst_DialoguesTrel"));
    }

    // --- Pictures --------------------------------------------------------------

    void imagesChargeesUneFois()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // The four pointers are captured before a second chargerImages, so the QCOMPAREs on
        // pointers check that loading again hands back the same objects, not new ones.
        QPixmap* logo = getImageLogo();
        QIcon* icone = getIconeApplication();
        QMovie* animation = getAnimationChargement();
        QPixmap* timbre = getTimbreSimple(0);
        chargerImages();
        QCOMPARE(getImageLogo(), logo);
        QCOMPARE(getIconeApplication(), icone);
        QCOMPARE(getAnimationChargement(), animation);
        QCOMPARE(getTimbreSimple(0), timbre);
        QVERIFY(!logo->isNull());
        QVERIFY(!icone->isNull());
        QVERIFY(animation->isValid());
        // The loading animation must be valid and have exactly 8 frames.
        QCOMPARE(animation->frameCount(), 8);
        // The other pictures and icons are only required to be non-null.
        for (QPixmap* p : {getImageSplash(), getImageEidas(), getImageImprimante(), getImageCertificat(), getImageINot(),
                           getImageEchec()})
            QVERIFY(!p->isNull());
        for (QIcon* i : {getIconeMiseAJour(), getIconeAide(), getIconeTelephone(), getIconeVoirMotDePasse(),
                         getIconeCacherMotDePasse(), getIconeINot()})
            QVERIFY(!i->isNull());
    }

    // Produces 25 rows, 5 stamp kinds by 5 natures. Natures 10 and 11 select the "-t" file and 0,
    // 12 and -1 the plain one. For example, kind 3 with nature 11 expects
    // "rsc/timbres/timbre-qv-reco-t.bmp", and with -1 it expects "rsc/timbres/timbre-qv-reco.bmp".
    void timbres_data()
    {
        QTest::addColumn<int>("accesseur");
        QTest::addColumn<int>("nature");
        QTest::addColumn<QString>("fichier");
        const Accesseur accesseurs[] = {getTimbreSimple, getTimbrePrioritaire, getTimbreConfirme, getTimbreRecommande,
                                        getTimbreRecommandeAR};
        const char* noms[] = {"simple", "prioritaire", "confirme", "reco", "reco-ar"};
        // The index a is stored in the row and picks both noms[a] here and the accessor in
        // timbres, so the two arrays must stay in the same order.
        for (int a = 0; a < 5; ++a) {
            for (int nature : {10, 11, 0, 12, -1}) {
                const bool t = nature == 10 || nature == 11;
                // Row names read like "reco-ar nature -1", which keeps the kind and the nature
                // visible in failures.
                QTest::addRow("%s nature %d", noms[a], nature)
                    << a << nature
                    << QStringLiteral("rsc/timbres/timbre-qv-%1%2.bmp").arg(QLatin1String(noms[a]),
                                                                           t ? QStringLiteral("-t") : QString());
            }
        }
        Q_UNUSED(accesseurs);
    }

    void timbres()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(int, accesseur);
        QFETCH(int, nature);
        QFETCH(QString, fichier);
        const Accesseur accesseurs[] = {getTimbreSimple, getTimbrePrioritaire, getTimbreConfirme, getTimbreRecommande,
                                        getTimbreRecommandeAR};
        // The expected file is opened by a path relative to the working directory; if rsc/ is not
        // there, the isNull check fails first.
        const QImage attendue(fichier);
        QVERIFY(!attendue.isNull());
        // The accessor's picture is converted to the file's format before comparing, so only the
        // pixels decide the result.
        QCOMPARE(accesseurs[accesseur](nature)->toImage().convertToFormat(attendue.format()), attendue);
    }

    // Without "rsc/" the pictures are empty and every window still opens.
    void sansImages()
    {
        // Pictures load once per process, as imagesChargeesUneFois shows, and the parent has
        // already loaded them. So the empty case runs in a fresh child over a folder without
        // pictures, and reports on stdout what the parent then checks.
        if (ProcessusEnfant::estEnfant()) {
            DossierEcrans dossier(DossierEcrans::SansImages);
            chargerImages();
            // Prints 1 for a null logo, 1 for a null 16 x 16 icon pixmap, and 0 for an invalid
            // animation; the parent expects "NULLES|1|1|0".
            std::printf("NULLES|%d|%d|%d\n", int(getImageLogo()->isNull()), int(getIconeApplication()->pixmap(16, 16).isNull()),
                        int(getAnimationChargement()->isValid()));
            Trel* fenetre = Trel::instance();
            fenetre->show();
            fenetre->getDialogAboutQuorvane()->initialiser();
            fenetre->getDialogAboutQuorvane()->show();
            // Lets pending events run once before visibility is read.
            QCoreApplication::processEvents();
            std::printf("FENETRES|%d\n", int(fenetre->isVisible() && fenetre->getDialogAboutQuorvane()->isVisible()));
            // Flushes stdout so the parent gets the whole output even though the child returns at
            // once.
            std::fflush(stdout);
            return;
        }
        // Runs this same slot in a child; termine tells whether the child finished, and sortie
        // holds its stdout.
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("sansImages"));
        QVERIFY(r.termine);
        QCOMPARE(r.statut, QProcess::NormalExit);
        QVERIFY2(r.sortie.contains("NULLES|1|1|0\n"), r.sortie.constData());
        QVERIFY(r.sortie.contains("FENETRES|1\n"));
    }

    // --- About box -------------------------------------------------------------

    void aPropos()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        DialogAboutQuorvane boite;
        QCOMPARE(boite.objectName(), QStringLiteral("DialogAboutQuorvaneClass"));
        // The About box has a fixed size: its minimum and maximum are both 340 x 280.
        QCOMPARE(boite.minimumSize(), QSize(340, 280));
        QCOMPARE(boite.maximumSize(), QSize(340, 280));
        QCOMPARE(boite.windowModality(), Qt::ApplicationModal);
        // The year is read before initialiser, so the shown range "2009-<year>" is expected to end
        // with the current year.
        const int annee = QDate::currentDate().year();
        boite.initialiser();
        QCOMPARE(boite.windowTitle(), QStringLiteral("A propos de Quorvane"));
        // The title bar must have no context-help button.
        QVERIFY(!(boite.windowFlags() & Qt::WindowContextHelpButtonHint));
        auto* logo = boite.findChild<QLabel*>(QStringLiteral("labelLogoQV"));
        QVERIFY(!logo->pixmap().isNull());
        auto* texte = boite.findChild<QTextEdit*>(QStringLiteral("textEditAbout"));
        QVERIFY(texte->isReadOnly());
        const QString affiche = texte->toPlainText();
        for (const QString& attendu : {QStringLiteral("TREL !"), QStringLiteral("Version 2.4.5.36"),
                                       QStringLiteral("Quorvane"), QStringLiteral("Opérateur postal numérique."),
                                       QStringLiteral("2009-%1").arg(annee)})
            QVERIFY2(affiche.contains(attendu), qPrintable(attendu));
        // The year is the one of the last set-up, not of the day it is read.
        QVERIFY(DialogAboutQuorvane::texte(2031).contains(QStringLiteral("2009-2031")));
        // Pressing OK must hide the box.
        boite.show();
        boite.findChild<QPushButton*>(QStringLiteral("pushButtonOK"))->click();
        QVERIFY(!boite.isVisible());
    }

    // --- Proxy dialog -------------------------------------------------------

    void proxyConstruction()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // The settings are written before the dialog is built, because the dialog reads them when
        // it is constructed.
        ConfigurationQuorvane::setParametre(ClesConfiguration::PROXY_SERVEUR, QStringLiteral("relais"), CONFIGURATION_SYSTEME);
        ConfigurationQuorvane::setParametre(ClesConfiguration::PROXY_VERSION_SOCKS, QStringLiteral("4"), CONFIGURATION_SYSTEME);
        DialogConfigProxy dialogue;
        QCOMPARE(dialogue.windowTitle(), QStringLiteral("Configuration d'un proxy"));
        QCOMPARE(dialogue.objectName(), QStringLiteral("DialogConfigProxyClass"));
        QCOMPARE(dialogue.findChild<QLineEdit*>(QStringLiteral("lineEditServeur"))->text(), QStringLiteral("relais"));
        QVERIFY(dialogue.findChild<QRadioButton*>(QStringLiteral("radioButtonV4"))->isChecked());
        QCOMPARE(dialogue.findChild<QLineEdit*>(QStringLiteral("lineEditPassword"))->echoMode(), QLineEdit::Password);
        // "x" is neither 4 nor 5, so a dialog built now must check neither radio button.
        ConfigurationQuorvane::setParametre(ClesConfiguration::PROXY_VERSION_SOCKS, QStringLiteral("x"), CONFIGURATION_SYSTEME);
        DialogConfigProxy autre;
        QVERIFY(!autre.findChild<QRadioButton*>(QStringLiteral("radioButtonV4"))->isChecked());
        QVERIFY(!autre.findChild<QRadioButton*>(QStringLiteral("radioButtonV5"))->isChecked());
    }

    // Ok with neither version checked stores "5"; the five keys are written,
    // the password only as an empty key; "freecap.xml" is the user's alone.
    void proxyOk_data()
    {
        // Row one leaves both versions unchecked and expects "5" to be stored. Row two checks V4
        // with no login, which gives Auth '0' in freecap.xml.
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("versionAttendue");
        QTest::newRow("aucune version cochee") << QString() << QStringLiteral("durand") << QStringLiteral("5");
        QTest::newRow("V4 sans login") << QStringLiteral("4") << QString() << QStringLiteral("4");
    }

    void proxyOk()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(QString, version);
        QFETCH(QString, login);
        QFETCH(QString, versionAttendue);
        // Clears the stored version, so no radio button starts checked from an earlier test.
        ConfigurationQuorvane::setParametre(ClesConfiguration::PROXY_VERSION_SOCKS, QString(), CONFIGURATION_SYSTEME);
        // The password holds <, ' and &, to test both XML escaping in freecap.xml and its absence
        // from the settings file.
        const QString motDePasse = QStringLiteral("m0t<de'passe&");
        DialogConfigProxy dialogue;
        RepondeurModal repondeur;
        remplir(repondeur, QStringLiteral("proxy.exemple"), QStringLiteral("1080"), login, motDePasse, version,
                QStringLiteral("Ok"));
        // The responder presses Ok, so exec returns Accepted once the dialog has saved.
        QCOMPARE(dialogue.exec(), int(QDialog::Accepted));
        QCOMPARE(systeme(ClesConfiguration::PROXY_SERVEUR), QStringLiteral("proxy.exemple"));
        QCOMPARE(systeme(ClesConfiguration::PROXY_PORT), QStringLiteral("1080"));
        QCOMPARE(systeme(ClesConfiguration::PROXY_VERSION_SOCKS), versionAttendue);
        QCOMPARE(systeme(ClesConfiguration::PROXY_LOGIN), login);
        // Deliberate: the password stays out of the settings file (credential store instead).
        QCOMPARE(systeme(ClesConfiguration::PROXY_PASSWORD), QString());
        // The raw settings file is searched for "m0t", so the password must appear under no key at
        // all, not just be empty under its own key.
        QFile reglages(m_dossier->fichier(QStringLiteral("config/ConfigurationSystemQV.ini")));
        QVERIFY(reglages.open(QIODevice::ReadOnly));
        QVERIFY(!reglages.readAll().contains("m0t"));

        QFile freecap(cheminFreecap());
        QVERIFY(freecap.open(QIODevice::ReadOnly));
        // Expected escaping: < becomes &lt;, ' becomes &apos; and & becomes &amp;. The expected
        // file is built with an empty password and then patched in place.
        const QByteArray echappe = "m0t&lt;de&apos;passe&amp;";
        QByteArray attendu = freecapAttendu(QStringLiteral("proxy.exemple"), QStringLiteral("1080"), versionAttendue,
                                            login, QString());
        attendu.replace("name='Password' value=''", "name='Password' value='" + echappe + "'");
        QCOMPARE(freecap.readAll(), attendu);
        // The written file must have no group or other read or write permission.
        QCOMPARE(freecap.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                          | QFileDevice::WriteOther),
                 QFileDevice::Permissions());

        if (!m_coffre)
            QSKIP("pas de trousseau du bureau: le mot de passe du proxy n'est pas conserve");
        // A newly built dialog has to read the password back from the credential store.
        DialogConfigProxy relu;
        QCOMPARE(relu.findChild<QLineEdit*>(QStringLiteral("lineEditPassword"))->text(), motDePasse);
    }

    void proxyServeurVide()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // A stale file is written first, so checking that it no longer exists shows that Ok with
        // an empty server removes it.
        m_dossier->ecrireFichier(QStringLiteral("config/freecap.xml"), "ancien");
        DialogConfigProxy dialogue;
        RepondeurModal repondeur;
        remplir(repondeur, QString(), QStringLiteral("1080"), QString(), QString(), QString(), QStringLiteral("Ok"));
        QCOMPARE(dialogue.exec(), int(QDialog::Accepted));
        QCOMPARE(systeme(ClesConfiguration::PROXY_SERVEUR), QString());
        QVERIFY(!QFile::exists(cheminFreecap()));
    }

    // "freecap.xml" that cannot be written: a coded error box, the dialog
    // stays open with what was typed (which the settings hold), the program goes on.
    void proxyEcritureImpossible()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // A directory is put where the file goes, so writing freecap.xml must fail.
        QFile::remove(cheminFreecap());
        QVERIFY(QDir().mkpath(cheminFreecap() + QStringLiteral("/occupe")));
        DialogConfigProxy dialogue;
        RepondeurModal repondeur;
        remplir(repondeur, QStringLiteral("relais.exemple"), QStringLiteral("3128"), QString(), QString(), QString(),
                QStringLiteral("Ok"));
        // Then the dialog, still open, is cancelled.
        QCOMPARE(dialogue.exec(), int(QDialog::Rejected));
        // Only boxes titled "Erreur" are kept: there must be exactly one, critical, and its
        // details must start with the file path and then "FreeCap::configurer".
        QList<RepondeurModal::Boite> erreurs;
        for (const RepondeurModal::Boite& b : repondeur.boites())
            if (b.titre == QStringLiteral("Erreur"))
                erreurs << b;
        QCOMPARE(erreurs.size(), 1);
        QCOMPARE(erreurs.first().icone, QMessageBox::Critical);
        QVERIFY(erreurs.first().details.startsWith(cheminFreecap() + QStringLiteral("\nFreeCap::configurer\n")));
        // The last modal the responder saw is the proxy dialog itself, still open after the error
        // box, which it then cancels.
        QCOMPARE(repondeur.boites().last().objet, QStringLiteral("DialogConfigProxyClass"));
        // The typed server is already in the settings even though the file could not be written.
        QCOMPARE(systeme(ClesConfiguration::PROXY_SERVEUR), QStringLiteral("relais.exemple"));
        QCOMPARE(dialogue.findChild<QLineEdit*>(QStringLiteral("lineEditServeur"))->text(),
                 QStringLiteral("relais.exemple"));
        // Removes the blocking directory so later tests can write the file again.
        QDir(cheminFreecap()).removeRecursively();
    }

    void proxyAnnulerGardeLaSaisie()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // With "garde" stored, Annuler must leave the setting unchanged.
        ConfigurationQuorvane::setParametre(ClesConfiguration::PROXY_SERVEUR, QStringLiteral("garde"), CONFIGURATION_SYSTEME);
        DialogConfigProxy dialogue;
        RepondeurModal repondeur;
        remplir(repondeur, QStringLiteral("modifie"), QStringLiteral("1"), QString(), QString(), QString(),
                QStringLiteral("Annuler"));
        QCOMPARE(dialogue.exec(), int(QDialog::Rejected));
        QCOMPARE(systeme(ClesConfiguration::PROXY_SERVEUR), QStringLiteral("garde"));
        // The second exec is closed with Escape. The field still shows "modifie", so the dialog
        // keeps what was typed across execs and does not reload the settings.
        repondeur.echapper();
        QCOMPARE(dialogue.exec(), int(QDialog::Rejected));
        QCOMPARE(dialogue.findChild<QLineEdit*>(QStringLiteral("lineEditServeur"))->text(), QStringLiteral("modifie"));
    }

    // A password an older installation kept in clear moves to the credential store.
    void proxyAncienMotDePasse()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        if (!m_coffre)
            QSKIP("pas de trousseau du bureau");
        ConfigurationQuorvane::setParametre(ClesConfiguration::PROXY_SERVEUR, QStringLiteral("relais"), CONFIGURATION_SYSTEME);
        // The password is stored in clear in the settings. Building the dialog must show it, clear
        // that key, and keep it in the store under CLE_MOT_DE_PASSE.
        ConfigurationQuorvane::setParametre(ClesConfiguration::PROXY_PASSWORD, QStringLiteral("ancien"), CONFIGURATION_SYSTEME);
        DialogConfigProxy dialogue;
        QCOMPARE(dialogue.findChild<QLineEdit*>(QStringLiteral("lineEditPassword"))->text(), QStringLiteral("ancien"));
        QCOMPARE(systeme(ClesConfiguration::PROXY_PASSWORD), QString());
        QByteArray garde;
        QCOMPARE(CoffreIdentifiants::lire(DialogConfigProxy::CLE_MOT_DE_PASSE, garde), CoffreIdentifiants::Reussi);
        QCOMPARE(garde, QByteArray("ancien"));
    }

    // "Opération en cours" stands over the window that asked, centred on it,
    // whether the window itself or one of its widgets (a tab) asked.
    // (Mended: it opened at the screen's top-left corner, over the menu.)
    void popupEchangeCentreSurSaFenetre_data()
    {
        // The asker is either the window itself or a child widget of that window.
        QTest::addColumn<bool>("parWidget");
        QTest::newRow("la fenetre") << false;
        QTest::newRow("un widget de la fenetre") << true;
    }

    void popupEchangeCentreSurSaFenetre()
    {
        QFETCH(bool, parWidget);
        QWidget fenetre;
        // The child widget sits inside the window, so the box must be centred on the widget's
        // window, not on the widget.
        auto* onglet = new QWidget(&fenetre);
        onglet->setGeometry(10, 10, 100, 100);
        // Inside the offscreen screen (800 x 600), away from its corner.
        fenetre.setGeometry(300, 200, 400, 300);
        fenetre.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fenetre));
        // The step blocks on this future until the timer has seen the box, so the box is surely on
        // screen when it is measured; the 30-second cap ends the step if the box never shows.
        std::promise<void> vue;
        std::future<void> attente = vue.get_future();
        QRect boite;
        QTimer regard;
        regard.setInterval(10);
        // Polls the top-level widgets every 10 ms while the box's loop runs. The boite.isNull()
        // test records only the first visible box and sets the promise only once.
        connect(&regard, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (boite.isNull() && w->inherits("PopupEchange") && w->isVisible()) {
                    boite = w->frameGeometry();
                    vue.set_value();
                }
            }
        });
        regard.start();
        // executer runs the step while the box stands and returns true when the step has finished.
        const bool fini = PopupEchange::executer(
            parWidget ? onglet : &fenetre, [&attente] { attente.wait_for(std::chrono::seconds(30)); },
            "tst_DialoguesTrel");
        QVERIFY(fini);
        QVERIFY(!boite.isNull());
        // Allows 2 pixels of rounding. For a frameless 400 x 300 window at 300,200, QRect::center
        // gives (499, 349), and the box's centre must be within 2 of it.
        const QPoint ecart = boite.center() - fenetre.frameGeometry().center();
        QVERIFY2(qAbs(ecart.x()) <= 2 && qAbs(ecart.y()) <= 2,
                 qPrintable(QStringLiteral("boite %1,%2 %3x%4, fenetre %5,%6 %7x%8")
                                .arg(boite.x()).arg(boite.y()).arg(boite.width()).arg(boite.height())
                                .arg(fenetre.x()).arg(fenetre.y()).arg(fenetre.width()).arg(fenetre.height())));
    }

    // With a delay, a step that ends within it shows no box (a record's
    // commit of a few milliseconds does not flash "Opération en cours"),
    // and one that runs past it shows the box, its loop turning meanwhile.
    void popupEchangeApresDelai_data()
    {
        // A brief step under a 10-second delay must show no box. A step held open past a 50 ms
        // delay must show exactly one.
        QTest::addColumn<bool>("longue");
        QTest::addColumn<int>("delaiMs");
        QTest::addColumn<int>("apparitions");
        // Far longer than an empty step takes, even on a loaded machine.
        QTest::newRow("etape breve") << false << 10000 << 0;
        QTest::newRow("etape au-dela du delai") << true << 50 << 1;
    }

    void popupEchangeApresDelai()
    {
        QFETCH(bool, longue);
        QFETCH(int, delaiMs);
        QFETCH(int, apparitions);
        QWidget fenetre;
        fenetre.setGeometry(300, 200, 400, 300);
        fenetre.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fenetre));
        std::promise<void> vue;
        std::future<void> attente = vue.get_future();
        // Installed on the application object, the counter sees the Show events of every object.
        // The scope guard removes it even when a check returns early.
        CompteurBoitesEchange compteur;
        // The long step waits until the box first appears, so it runs past the 50 ms delay by
        // exactly as long as the box needs to show.
        compteur.aLaPremiere = [&vue] { vue.set_value(); };
        qApp->installEventFilter(&compteur);
        const auto retirer = qScopeGuard([&compteur] { qApp->removeEventFilter(&compteur); });
        // The last argument is the delay in milliseconds before the box may appear.
        const bool fini = PopupEchange::executer(
            &fenetre,
            [&attente, longue] {
                if (longue)
                    attente.wait_for(std::chrono::seconds(30));
            },
            "tst_DialoguesTrel", delaiMs);
        QVERIFY(fini);
        QCOMPARE(compteur.apparitions, apparitions);
    }

    // --- Boxes once the program stops --------------------------------------

    // Once the program stops, an exchange asked of the stoppable box is not
    // begun and its box does not open: the asker reads "stopped" at once.
    void echangeApresArret()
    {
        // The scope guard resets the stop flag when the slot ends, so the later tests run with the
        // process live again.
        Interruption::arreterProcessus();
        const auto reprendre = qScopeGuard([] { Interruption::processus().reinitialiser(); });
        bool commence = false;
        // With the stop already asked, executer must return false without ever calling the step,
        // even with no parent window.
        QVERIFY(!PopupEchange::executer(nullptr, [&commence] { commence = true; }, "tst_DialoguesTrel"));
        QVERIFY(!commence);
    }


    // Once a stop is asked, no box opens, whoever opens it: the shared
    // helpers and a box or dialog run directly alike; the asker reads
    // Escape's answer at once, and what the box would have said is in the
    // trace. (Mended: a box opened during the quit, a pickup's end or a
    // sending's summary, held the process until someone clicked.)
    void aucuneBoiteApresArret_data()
    {
        // Each row gives which box to open, Escape's answer expected from it, and the start of the
        // trace line it must leave.
        QTest::addColumn<QString>("boite");
        QTest::addColumn<int>("reponse");
        QTest::addColumn<QString>("trace");
        QTest::newRow("message") << QStringLiteral("message") << 0 << QStringLiteral("Titre du message - Texte du message");
        // The trace for the exception row is completed in the test with the exception's own
        // message.
        QTest::newRow("exception") << QStringLiteral("exception") << 0 << QStringLiteral("Erreur - ");
        QTest::newRow("question d'avertissement") << QStringLiteral("avertissement") << 0
                                                  << QStringLiteral("Avertir - Vraiment ?");
        QTest::newRow("question de suppression") << QStringLiteral("suppression") << int(QMessageBox::Cancel)
                                                 << QStringLiteral("Supprimer - Supprimer tout ?");
        QTest::newRow("boite directe") << QStringLiteral("directe") << int(QMessageBox::No)
                                       << QStringLiteral("Directe - Continuer ?");
        QTest::newRow("dialogue direct") << QStringLiteral("dialogue") << int(QDialog::Rejected)
                                         << QStringLiteral("Un dialogue - ");
    }

    void aucuneBoiteApresArret()
    {
        QFETCH(QString, boite);
        QFETCH(int, reponse);
        QFETCH(QString, trace);
        // The guard is installed before the stop is asked, and the stop is reset by the scope
        // guard on every path out.
        GardeBoites::installer();
        Interruption::arreterProcessus();
        const auto reprendre = qScopeGuard([] { Interruption::processus().reinitialiser(); });
        RepondeurModal repondeur;
        // The responder would press "Oui" on any box that did open, which would change the answer
        // and appear in boites(). Both are checked below.
        repondeur.appuyer(QStringLiteral("Oui"));
        QElapsedTimer chrono;
        chrono.start();
        // Starts at -1, so a branch that set nothing would fail the comparison.
        int obtenue = -1;
        if (boite == QLatin1String("message")) {
            Trel::afficherMessage(QMessageBox::Warning, QStringLiteral("Titre du message"),
                                  QStringLiteral("Texte du message"), QString());
            obtenue = 0;
        } else if (boite == QLatin1String("exception")) {
            auto* erreur = new ExceptionsQuorvane(CodeErreur::CRITIQUE);
            // The expected trace line ends with the message this exception reports.
            trace += erreur->getMessage();
            Trel::afficherException(erreur);
            delete erreur;
            obtenue = 0;
        } else if (boite == QLatin1String("avertissement")) {
            // The boolean answer is mapped to 1 or 0; Escape is expected to give 0, that is, no.
            obtenue = questionAvertissement(nullptr, QStringLiteral("Avertir"), QStringLiteral("Vraiment ?"),
                                            QStringLiteral("Oui"), QStringLiteral("Non"))
                          ? 1
                          : 0;
        } else if (boite == QLatin1String("suppression")) {
            obtenue = int(questionSuppression(nullptr, QMessageBox::Warning, QStringLiteral("Supprimer"),
                                              QStringLiteral("Supprimer tout ?"), QString(),
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel));
        } else if (boite == QLatin1String("directe")) {
            obtenue = int(QMessageBox::question(nullptr, QStringLiteral("Directe"), QStringLiteral("Continuer ?"),
                                                QMessageBox::Yes | QMessageBox::No));
        } else {
            QDialog dialogue;
            dialogue.setWindowTitle(QStringLiteral("Un dialogue"));
            // A plain dialog run directly must also return at once, with Rejected.
            obtenue = dialogue.exec();
        }
        // The elapsed time checks that nothing waited on a user.
        const qint64 duree = chrono.elapsed();
        QCOMPARE(obtenue, reponse);
        // No box waits: answered at once, with what a machine at load 30 may add.
        QVERIFY2(duree < 5000, qPrintable(QString::number(duree)));
        QCOMPARE(repondeur.boites().size(), 0);
        // The trace line is "Boîte non ouverte, arrêt en cours : " followed by the title, " - "
        // and the text. On failure, a shorter tail of the trace is printed.
        QVERIFY2(Trace::getTraces(2000).contains(QStringLiteral("Boîte non ouverte, arrêt en cours : ") + trace),
                 qPrintable(Trace::getTraces(400)));
    }
};

// QTEST_MAIN provides main and runs the slots in order; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestDialoguesTrel)
#include "tst_DialoguesTrel.moc"
