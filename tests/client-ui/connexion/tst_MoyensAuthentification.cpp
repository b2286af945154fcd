// The authentication means: one-time code, certificate file with its
// password, certificate of the store through our crypto engine (absent, a
// choice cancelled, a known certificate), and the secret each leaves, or not.
#include "PkiTest.h"
#include "SupportConnexion.h"
#include "SupportEcrans.h"

#include "DialogCertificat.h"
#include "DialogMotPasse.h"
#include "DialogOTP.h"
#include "DialogPreferences.h"
#include "SelecteurFichier.h"
#include "Trel.h"

#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/CryptoEngine.h"
#include "outils/OpenSSLFactory.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

using namespace SupportConnexion;

namespace
{
// The common name of the store's certificate that our test authority issued
// (tools/pki/generer-pki.sh).
const QString NOM_COMMUN_MAGASIN = QStringLiteral("Élodie Dupré");

// Returns the session held by Trel. Every test reads the signing method, certificate and private
// key through it, so all tests share one session state.
Session* session()
{
    return Trel::getSession();
}

// The dialog under test is the single instance owned by Trel, not a fresh one per test. This is
// why init() must reset it before each test.
DialogCertificat* moyens()
{
    return Trel::instance()->getDialogCertificat();
}

// The Ui struct comes back by value, but its members are widget pointers, so clicks and setChecked
// through this copy act on the live dialog.
Ui::DialogCertificatClass formulaire()
{
    return moyens()->getUi();
}

QByteArray secret()
{
    // getSecret() returns null when no secret is held. Mapping null to an empty array lets
    // QCOMPARE check it, while tests that must tell "none" from "empty" call getSecret() directly.
    const char* s = moyens()->getSecret();
    return s ? QByteArray(s) : QByteArray();
}

// The dialog run as the main window runs it, its windows answered.
int executer()
{
    // Preselection runs before exec(), so the default-certificate box and path reflect the session
    // before the modal loop starts. exec() blocks until a queued RepondeurModal answer closes the
    // dialog.
    moyens()->preselectionnerCertificatParDefaut();
    return moyens()->exec();
}

void dossierMagasin(const QString& dossier)
{
    // Writes the store folder into the user configuration. In magasinAvecEngine an empty value
    // lets the store selection find the known certificate, while certs/vide makes it find none.
    ConfigurationQuorvane::setParametre(ClesConfiguration::CERTIFICAT_MAGASIN, dossier, CONFIGURATION_UTILISATEUR);
}
} // namespace

// Every slot drives the same dialog owned by Trel. m_fichierCertificat is set once in initTestCase
// and reused by the file-based tests.
class TestMoyensAuthentification : public QObject
{
    Q_OBJECT

    QString m_fichierCertificat;

private Q_SLOTS:
    void initTestCase()
    {
        // Installs the test PKI, then the store, into the test folder. It also creates the empty
        // certs/vide folder used as an empty store, then points OpenSSLFactory at that folder for
        // certificates.
        QVERIFY(PkiTest::installer(dossier().chemin()));
        QVERIFY(PkiTest::installerMagasin(dossier().chemin()));
        QVERIFY(QDir().mkpath(dossier().fichier(QStringLiteral("certs/vide"))));
        OpenSSLFactory::setRepertoireCertificats(dossier().chemin());
        m_fichierCertificat = PkiTest::chemin(QStringLiteral("utilisateurs/chiffre.pem"));
        // QTest runs slots in declaration order, so releasing the engine here is what lets
        // magasinSansEngine start with no engine loaded, until magasinAvecEngine loads it.
        CryptoEngine::liberer();
    }

    void init()
    {
        // Each test starts logged in as a subscriber, with the dialog reset to the one-time code,
        // no default certificate and an empty store folder. This keeps one test's choice from
        // leaking into the next.
        connecterAbonne(QStringLiteral("moyens@exemple.fr"));
        moyens()->reinitialiser();
        formulaire().radioButtonOTP->click();
        formulaire().checkBoxCertificatDefaut->setChecked(false);
        dossierMagasin(QString());
    }

    void cleanup()
    {
        // Ends each test logged out. magasinAvecEngine shows that logging out clears the secret,
        // certificate and key.
        deconnecterSansSauver();
    }

    void cleanupTestCase()
    {
        // Releases the engine that magasinAvecEngine loaded, leaving none for whatever runs after
        // this class.
        CryptoEngine::liberer();
    }

    void formulaireEtConstruction()
    {
        // Checks the dialog's defaults: object name, title, parent Trel, code preselected, no
        // context-help button and no secret yet. capturer then records the dialog's look.
        QCOMPARE(moyens()->objectName(), QStringLiteral("DialogCertificatClass"));
        QCOMPARE(moyens()->windowTitle(), QStringLiteral("Sélection du moyen d'authentification"));
        QCOMPARE(moyens()->parent(), Trel::instance());
        QVERIFY(formulaire().radioButtonOTP->isChecked());
        QCOMPARE(formulaire().radioButtonClef->text(), DialogCertificat::TEXTE_MAGASIN);
        QCOMPARE(DialogCertificat::TEXTE_MAGASIN, QStringLiteral("Certificat depuis le magasin Windows \n(carte à puce, clé USB,...)"));
        QVERIFY(!(moyens()->windowFlags() & Qt::WindowContextHelpButtonHint));
        QVERIFY(!moyens()->getSecret());
        capturer(moyens(), QStringLiteral("DialogCertificat"));
    }

    // A fresh dialog offers the code; Ok asks for it at once; the code is
    // the secret (UTF-8) and the method 4.
    void codeUnique()
    {
        // Answers are queued in order, one per modal window shown: OK on the means dialog, then
        // the code typed into lineEditOTP and OK. boites() records each window in order, so index
        // 0 is the means dialog and index 1 the code dialog.
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("OK"));
        repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), QStringLiteral("123456"), QStringLiteral("OK"));
        QCOMPARE(executer(), int(QDialog::Accepted));
        QCOMPARE(repondeur.boites().at(1).objet, QStringLiteral("DialogOTPClass"));
        QCOMPARE(repondeur.boites().at(1).titre, QStringLiteral("Entrez le code d'authentification"));
        // The typed code itself becomes the secret, byte for byte.
        QCOMPARE(secret(), QByteArray("123456"));
        QCOMPARE(session()->getMethodeSignature(), int(SIGNATURE_CODE_UNIQUE));
    }

    // An empty code is refused with a warning; cancelling the code leaves no
    // secret and the choice open.
    void codeVideEtAnnule()
    {
        // The five queued answers give boites() this order: 0 the means dialog, 1 the empty code
        // dialog, 2 the warning, 3 the code dialog shown again, 4 the means dialog reopened after
        // the code is cancelled.
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("OK"));     // the means
        repondeur.appuyer(QStringLiteral("OK"));     // an empty code
        repondeur.appuyer(QStringLiteral("OK"));     // the warning
        repondeur.appuyer(QStringLiteral("Cancel")); // the code
        repondeur.appuyer(QStringLiteral("Cancel")); // the means, still open
        QCOMPARE(executer(), int(QDialog::Rejected));
        // The warning for an empty code carries the same title and text as the empty-password
        // warning in motDePasseVide.
        QCOMPARE(repondeur.boites().at(2).titre, QStringLiteral("Mot de passe"));
        QCOMPARE(repondeur.boites().at(2).texte, QStringLiteral("Veuillez saisir un mot de passe."));
        QCOMPARE(repondeur.boites().at(4).objet, QStringLiteral("DialogCertificatClass"));
        QVERIFY(!moyens()->getSecret());
    }

    void codeInvite()
    {
        // A DialogOTP built while the session is not a subscriber shows an empty labelTOTP and the
        // voice-call explanation. One built after setAbonne(true) mentions the generator instead.
        session()->setAbonne(false);
        DialogOTP saisie;
        QCOMPARE(saisie.findChild<QLabel*>(QStringLiteral("labelTOTP"))->text(), QString());
        QCOMPARE(saisie.findChild<QLabel*>(QStringLiteral("labelExplication"))->text(),
                 QStringLiteral("<center>Cliquez sur le bouton ci dessous pour recevoir<br>un code par appel vocal sur "
                                "votre téléphone :</center>"));
        DialogOTP abonne;
        session()->setAbonne(true);
        DialogOTP deNouveau;
        QVERIFY(deNouveau.findChild<QLabel*>(QStringLiteral("labelTOTP"))->text().contains(QStringLiteral("générateur")));
        capturer(&saisie, QStringLiteral("DialogOTP-invite"));
        capturer(&deNouveau, QStringLiteral("DialogOTP"));
        // The title comes from the constructor argument, and the certificate icon label must hold
        // a pixmap.
        DialogMotPasse motDePasse(QStringLiteral("Certificat sur fichier"));
        QCOMPARE(motDePasse.windowTitle(), QStringLiteral("Certificat sur fichier"));
        QVERIFY(!motDePasse.findChild<QLabel*>(QStringLiteral("labelIconeCertificat"))->pixmap().isNull());
        capturer(&motDePasse, QStringLiteral("DialogMotPasse"));
    }

    // One voice call per showing: the button stays off, also after a failure
    // (no operator answers here), which is shown.
    void appelVocal()
    {
        // No answer is queued here; the repondeur only records the critical box raised by the
        // failed call. The button stays disabled after that failure.
        RepondeurModal repondeur;
        DialogOTP saisie;
        auto* bouton = saisie.findChild<QPushButton*>(QStringLiteral("pushButtonOTPVocal"));
        QVERIFY(!bouton->icon().isNull());
        bouton->click();
        QVERIFY(!bouton->isEnabled());
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().icone, QMessageBox::Critical);
        // A new DialogOTP has the button enabled again, so the one-call limit belongs to each
        // dialog instance.
        DialogOTP suivante;
        QVERIFY(suivante.findChild<QPushButton*>(QStringLiteral("pushButtonOTPVocal"))->isEnabled());
    }

    void fichier_data()
    {
        // fichier runs once per row: once with the default-certificate box checked, once with it
        // unchecked.
        QTest::addColumn<bool>("parDefaut");
        QTest::newRow("certificat par defaut") << true;
        QTest::newRow("sans defaut") << false;
    }

    // The file and its password (UTF-8): method 1; the default certificate
    // of the session and of the preferences follows the box.
    void fichier()
    {
        QFETCH(bool, parDefaut);
        // An old path is put in the session and loaded into the preferences first. This shows
        // whether the chosen file replaces it (box checked) or clears it to an empty string (box
        // unchecked).
        session()->setCheminCertificat(QStringLiteral("/ancien/certificat.pem"));
        Trel::instance()->getDialogPreferences()->charger();
        formulaire().widgetSelectionCertificat->setChemin(m_fichierCertificat);
        formulaire().radioButtonFichierCertif->click();
        RepondeurModal repondeur;
        // The first answer acts on the means dialog itself: it sets the box for this row, then
        // presses OK. The password dialog follows at index 1.
        repondeur.agir([parDefaut](QWidget* dialogue) {
            dialogue->findChild<QCheckBox*>(QStringLiteral("checkBoxCertificatDefaut"))->setChecked(parDefaut);
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        repondeur.saisirEtAppuyer(QStringLiteral("textMotPasse"), QStringLiteral("pâssé"), QStringLiteral("OK"));
        // Here exec() is called without preselection, so the checked file mode set above is kept;
        // the result is read back afterwards.
        moyens()->exec();
        QCOMPARE(moyens()->result(), int(QDialog::Accepted));
        QCOMPARE(repondeur.boites().at(1).objet, QStringLiteral("DialogMotPasseClass"));
        QCOMPARE(repondeur.boites().at(1).titre, QStringLiteral("Certificat sur fichier"));
        // The expected bytes are the UTF-8 encoding of the typed password.
        QCOMPARE(secret(), QByteArray("p\xc3\xa2ss\xc3\xa9"));
        QCOMPARE(session()->getMethodeSignature(), int(SIGNATURE_CERTIFICAT_LOGICIEL));
        QCOMPARE(moyens()->getCheminCertificat(), m_fichierCertificat);
        QCOMPARE(*session()->getCheminCertificat(), parDefaut ? m_fichierCertificat : QString());
        QCOMPARE(Trel::instance()->getDialogPreferences()->getUi().widgetCertificatDefaut->getChemin(),
                 parDefaut ? m_fichierCertificat : QString());
    }

    // No file: a warning and the dialog stays; a cancelled password leaves
    // no secret at all, not even the previous one.
    void fichierManquantEtAnnule()
    {
        // Trace of boites(): 0 the means dialog with no file, OK; 1 the warning, OK; 2 the means
        // dialog still open, where the file is set and OK pressed; 3 the password dialog,
        // cancelled; 4 the means dialog, cancelled.
        formulaire().widgetSelectionCertificat->vider();
        formulaire().radioButtonFichierCertif->click();
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("OK"));
        repondeur.appuyer(QStringLiteral("OK"));
        repondeur.agir([this](QWidget* dialogue) {
            dialogue->findChild<SelecteurFichier*>(QStringLiteral("widgetSelectionCertificat"))->setChemin(m_fichierCertificat);
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        repondeur.appuyer(QStringLiteral("Cancel"));
        repondeur.appuyer(QStringLiteral("Cancel"));
        QCOMPARE(moyens()->exec(), int(QDialog::Rejected));
        QCOMPARE(repondeur.boites().at(1).titre, QStringLiteral("Certificat sur fichier"));
        QCOMPARE(repondeur.boites().at(1).texte, QStringLiteral("Veuillez choisir un certificat par le bouton Parcourir... "));
        QCOMPARE(repondeur.boites().at(3).objet, QStringLiteral("DialogMotPasseClass"));
        QVERIFY(!moyens()->getSecret());
    }

    // An empty password is refused in its own dialog.
    void motDePasseVide()
    {
        // Trace of boites(): 0 the means dialog, OK; 1 the password dialog left empty, OK; 2 the
        // warning, OK; 3 the password dialog shown again rather than the means dialog, cancelled;
        // 4 the means dialog, cancelled.
        formulaire().widgetSelectionCertificat->setChemin(m_fichierCertificat);
        formulaire().radioButtonFichierCertif->click();
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("OK"));
        repondeur.appuyer(QStringLiteral("OK"));
        repondeur.appuyer(QStringLiteral("OK"));
        repondeur.appuyer(QStringLiteral("Cancel"));
        repondeur.appuyer(QStringLiteral("Cancel"));
        QCOMPARE(moyens()->exec(), int(QDialog::Rejected));
        QCOMPARE(repondeur.boites().at(2).titre, QStringLiteral("Mot de passe"));
        QCOMPARE(repondeur.boites().at(2).texte, QStringLiteral("Veuillez saisir un mot de passe."));
        QCOMPARE(repondeur.boites().at(3).objet, QStringLiteral("DialogMotPasseClass"));
    }

    // Browsing chooses the file mode, even when the file dialog is cancelled;
    // with no file the focus goes back to the browse button.
    void parcourirChoisitLeFichier()
    {
        // With no file set, the first action clicks Parcourir inside the running dialog. The file
        // dialog opens as boites() index 1 and is answered with no file, then the second action
        // records the mode and the focus before cancelling.
        formulaire().widgetSelectionCertificat->vider();
        bool fichierCoche = false;
        bool focusParcourir = false;
        RepondeurModal repondeur;
        repondeur.agir([](QWidget*) { formulaire().widgetSelectionCertificat->getUi().pushButtonParcourir->click(); });
        repondeur.repondreFichier(QString());
        repondeur.agir([&](QWidget* dialogue) {
            fichierCoche = formulaire().radioButtonFichierCertif->isChecked();
            focusParcourir = dialogue->focusWidget() == formulaire().widgetSelectionCertificat->getUi().pushButtonParcourir;
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("Cancel"));
        });
        QCOMPARE(moyens()->exec(), int(QDialog::Rejected));
        QCOMPARE(repondeur.boites().at(1).classe, QStringLiteral("QFileDialog"));
        QVERIFY(fichierCoche);
        QVERIFY(focusParcourir);
    }

    void certificatParDefaut()
    {
        // With a session path, preselection checks the box and copies the path. Clearing the path
        // and emitting initCertificatParDefaut empties both, so the dialog follows the signal
        // without being reopened.
        session()->setCheminCertificat(m_fichierCertificat);
        moyens()->preselectionnerCertificatParDefaut();
        QVERIFY(formulaire().checkBoxCertificatDefaut->isChecked());
        QCOMPARE(moyens()->getCheminCertificat(), m_fichierCertificat);
        session()->setCheminCertificat(QString());
        Q_EMIT Trel::instance()->initCertificatParDefaut();
        QVERIFY(!formulaire().checkBoxCertificatDefaut->isChecked());
        QCOMPARE(moyens()->getCheminCertificat(), QString());
    }

    // No engine loaded: error 901 shows; the store mode then stops at the
    // missing selection.
    void magasinSansEngine()
    {
        // This relies on the engine released in initTestCase, which is why it must run before
        // magasinAvecEngine.
        QVERIFY(!CryptoEngine::estCharge());
        RepondeurModal repondeur;
        // Even while failing with one critical box, the click switches the dialog to store mode
        // with the plain label and no engine selection.
        formulaire().pushButtonSelectionMagasinWindows->click();
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().icone, QMessageBox::Critical);
        QVERIFY(repondeur.boites().first().texte.contains(QStringLiteral("n'est pas chargé")));
        QVERIFY(formulaire().radioButtonClef->isChecked());
        QCOMPARE(formulaire().radioButtonClef->text(), DialogCertificat::TEXTE_MAGASIN);
        QVERIFY(!OpenSSLFactory::estCertificatCryptoEngineSelectionne());

        // boites() already holds the error from the click at index 0, so exec() adds the means
        // dialog at 1, the missing-selection warning at 2, and the means dialog again at 3, which
        // is cancelled.
        repondeur.appuyer(QStringLiteral("OK"));
        repondeur.appuyer(QStringLiteral("OK"));
        repondeur.appuyer(QStringLiteral("Cancel"));
        QCOMPARE(moyens()->exec(), int(QDialog::Rejected));
        QCOMPARE(repondeur.boites().at(2).titre, QStringLiteral("Selection dans le magasin Windows"));
        QCOMPARE(repondeur.boites().at(2).texte, QStringLiteral("La sélection d'un certificat dans le magasin Windows "
                                                                "n'a pas été effectuée\nVeuillez faire votre sélection"));
    }

    // Our engine offers the store folder's certificates: an empty folder is a
    // cancelled choice (902, no message); the known certificate is chosen,
    // given to the session and named on the choice; Ok draws a new random
    // secret each time (method 2); a cancelled choice keeps the selection.
    void magasinAvecEngine()
    {
        // Loads the test engine from its file path. It stays loaded for the remaining tests until
        // cleanupTestCase releases it.
        OpenSSLFactory::initCryptoEngine(OpenSSLFactory::ID_CRYPTO_ENGINE,
                                         QFile::encodeName(PkiTest::cheminCryptoEngine()).constData());
        QVERIFY(CryptoEngine::estCharge());
        RepondeurModal repondeur;

        // With the empty folder, no box appears, the label stays plain and the session gets no
        // certificate.
        dossierMagasin(QStringLiteral("certs/vide"));
        formulaire().pushButtonSelectionMagasinWindows->click();
        QCOMPARE(repondeur.boites().size(), 0);
        QCOMPARE(formulaire().radioButtonClef->text(), DialogCertificat::TEXTE_MAGASIN);
        QVERIFY(!session()->getCertificat());

        // With the folder reset, the known certificate is chosen. The label becomes the base text
        // plus "\n de: " and the common name, and the session gets the certificate and its key.
        dossierMagasin(QString());
        formulaire().pushButtonSelectionMagasinWindows->click();
        QCOMPARE(repondeur.boites().size(), 0);
        const QString choisi = DialogCertificat::TEXTE_MAGASIN + QStringLiteral("\n de: ") + NOM_COMMUN_MAGASIN;
        QCOMPARE(formulaire().radioButtonClef->text(), choisi);
        QVERIFY(session()->getCertificat());
        QVERIFY(session()->getClePrivee());
        QVERIFY(OpenSSLFactory::estCertificatCryptoEngineSelectionne());

        dossierMagasin(QStringLiteral("certs/vide"));
        formulaire().pushButtonSelectionMagasinWindows->click();
        QCOMPARE(formulaire().radioButtonClef->text(), choisi);

        QStringList secrets;
        // Two rounds of one OK each. Each secret, read as Latin-1, must be 1 to 10 digits, and the
        // two rounds must give different values.
        for (int i = 0; i < 2; ++i) {
            repondeur.appuyer(QStringLiteral("OK"));
            QCOMPARE(moyens()->exec(), int(QDialog::Accepted));
            QCOMPARE(session()->getMethodeSignature(), int(SIGNATURE_CERTIFICAT_MATERIEL));
            secrets << QString::fromLatin1(secret());
            QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{1,10}$")).match(secrets.last()).hasMatch(),
                     qPrintable(secrets.last()));
        }
        QVERIFY(secrets.at(0) != secrets.at(1));

        // Logout leaves no secret in the dialog or the session (a mended
        // fault: the secret outlived the user).
        QVERIFY(moyens()->getSecret());
        // initialiser then deconnecter is the logout path. Afterwards the dialog's secret, the
        // session's certificate and key, the label and the engine selection must all be back to
        // their empty state.
        Trel::instance()->initialiser();
        Trel::instance()->deconnecter();
        QVERIFY(!moyens()->getSecret());
        QVERIFY(!session()->getCertificat());
        QVERIFY(!session()->getClePrivee());
        QCOMPARE(formulaire().radioButtonClef->text(), DialogCertificat::TEXTE_MAGASIN);
        QVERIFY(!OpenSSLFactory::estCertificatCryptoEngineSelectionne());
    }

    // Quitting or logging out after the question: the same.
    void confirmerSortieEfface()
    {
        // A secret is first obtained through the code path. Then "Oui" is queued for the question
        // confirmerSortie(false) raises; the call must return true and leave the dialog without a
        // secret.
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("OK"));
        repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), QStringLiteral("424242"), QStringLiteral("OK"));
        QCOMPARE(executer(), int(QDialog::Accepted));
        QVERIFY(moyens()->getSecret());
        repondeur.appuyer(QStringLiteral("Oui"));
        QVERIFY(Trel::instance()->confirmerSortie(false));
        QVERIFY(!moyens()->getSecret());
    }
};

int testerMoyensAuthentification(int argc, char** argv)
{
    // Entry point called by the test runner; it returns the qExec result, which is 0 when every
    // test passes.
    TestMoyensAuthentification test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MoyensAuthentification.moc"
