// Recipient registration: the wizard's pages, the password generator, the
// face-to-face form, the registration tab, and whole requests against the
// sandbox operator on loopback (real TLS, real frames, real PDF forms).
#include "BacASable.h"
#include "BureauPosteTest.h"
#include "ChargeOperateur.h"
#include "EnvironnementTls.h"
#include "JournalOperateur.h"
#include "LectureMagasinsTest.h"
#include "MotDePasseTest.h"
#include "PkiTest.h"
#include "ServeurOperateurTest.h"
#include "SupportEcrans.h"

#include "Images.h"
#include "PageInscriptionDestinataire.h"
#include "PageInscriptionMotDePasse.h"
#include "PageInscriptionPDF.h"
#include "PanelDestinataire.h"
#include "PopupAttente.h"
#include "TabInscription.h"
#include "Trel.h"
#include "TabEnvoi.h"
#include "WizardComposer.h"
#include "WizardInscription.h"
#include "PageComposition.h"

#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/Profil.h"

#include <QScopeGuard>
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"
#include "outils/Trace.h"

#include <QAbstractButton>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace
{
// The subscriber account the session is logged in as in initTestCase, paired there with the test
// secret.
const QString EXPEDITEUR = QStringLiteral("abonne@exemple.fr");

// The identity fields remplir types into the recipient panel; the address and phone are fixed in
// remplir. preremplieSansSuivi passes an empty one together with preremplir = true, so its fields
// are then never read.
struct Personne
{
    QString prenom;
    QString nom;
    QString email;
};

// Reads the whole file as UTF-8. A file that cannot be opened gives an empty string, so a missing
// trace makes the later lastIndexOf return -1 and its QVERIFY fail rather than crash.
QString lireFichier(const QString& chemin)
{
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(fichier.readAll());
}
} // namespace

// Qt Test runs the private slots in declaration order, with init and cleanup around each one. All
// tests share one main window, one session and one sandbox server, so contacts, preparations and
// the trace build up from test to test. That is why the request tests take counts at their start
// and compare against those, not against fixed values.
class TestInscription : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    // Prepares the certificates in the screens folder and starts the sandbox. Declared after
    // m_dossier, so it is destroyed before the folder it prepared.
    EnvironnementTls m_tls;
    // Owned; null if demarrerBacASable failed, which initTestCase checks. It is reset in
    // cleanupTestCase, before the members are destroyed.
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    // The sandbox state handed to demarrerBacASable; the server built from it answers the requests
    // of the request tests.
    BacASable m_bac;
    // Not owned: the main window from Trel::instance(). Every accessor below goes through it, so
    // none may run before initTestCase sets it.
    Trel* m_fenetre = nullptr;

    // These accessors fetch the widgets again on each call; none is cached. page0, page1 and page2
    // are the wizard's pages 0, 1 and 2, as formulaires checks.
    WizardInscription* wizard() const { return m_fenetre->getTabInscription()->getWizard(); }
    PageInscriptionDestinataire* page0() const { return wizard()->getPageDestinataire(); }
    PageInscriptionMotDePasse* page1() const { return wizard()->getPageMotDePasse(); }
    PageInscriptionPDF* page2() const { return wizard()->getPagePDF(); }
    // The Ui struct is returned by value, but it only holds widget pointers, so the widgets
    // reached through it are the live ones.
    Ui::PanelDestinataireClass panel() const { return page0()->getUi().panelDestinataire->getUi(); }
    // The folder where the form page writes the face-to-face forms, under the extraction folder
    // init sets. It ends in the same "fiches face a face" that dossierFiches expects for a path
    // with no reserved characters.
    QString cheminFiches() const { return m_dossier->fichier(QStringLiteral("extraction/fiches face a face")); }

    // Fills every field the first page needs except the proof boxes. Civility index 2 is "Mme" in
    // the list formulaires checks: "", "M.", "Mme", "Mlle".
    void remplir(const Personne& personne)
    {
        const Ui::PanelDestinataireClass p = panel();
        p.comboBoxCiviliteDestinataire->setCurrentIndex(2);
        // Accented names cannot be typed key by key; the fields typed below
        // raise the form's edits.
        p.lineEditPrenom->setText(personne.prenom);
        p.lineEditNom->setText(personne.nom);
        // keyClicks sends key events, so the edits react as they do to real typing.
        QTest::keyClicks(p.lineEditAdresseL1, QStringLiteral("3 rue des Lilas"));
        QTest::keyClicks(p.lineEditCodePostal, QStringLiteral("75011"));
        QTest::keyClicks(p.lineEditCommune, QStringLiteral("Paris"));
        QTest::keyClicks(p.lineEditTelPrincipal, QStringLiteral("0140000000"));
        QTest::keyClicks(p.lineEditEMail, personne.email);
    }

    // The wizard shown, filled and taken to its form page.
    void jusquALaFiche(const Personne& personne, bool preremplir = false)
    {
        // restart returns to page 0 whatever page the previous test left the wizard on.
        wizard()->show();
        wizard()->restart();
        // With preremplir the fields already hold the recipient's data, and typing would add to
        // the text already there.
        if (!preremplir)
            remplir(personne);
        // A proof is required before Next is enabled (see suivantActive). A click toggles the box,
        // so this relies on it starting unchecked.
        page0()->getUi().checkBoxPasseport->click();
        QVERIFY(page0()->isComplete());
        wizard()->next();
        // Ten characters with one upper-case letter and digits, so it passes the rule
        // regleMotDePasse tests. inscriptionReussie checks that this text never reaches the trace,
        // and autreReponse expects it to be kept.
        QTest::keyClicks(page1()->getUi().lineEditMotDePasse, QStringLiteral("Lilas2024x"));
        wizard()->next();
        // Entering this page is what writes the form, so callers read getCheminFicheFaceAFace
        // right after this helper.
        QCOMPARE(wizard()->currentId(), int(WizardInscription::PAGE_PDF));
    }

    // The request tests call this first; cleanup erases the authentication, so each test starts
    // without a valid session.
    void authentifier()
    {
        Trel::getSession()->demanderAuthentificationOTP(QStringLiteral("123456"), 0);
        QVERIFY(Trel::getSession()->estSessionValide());
    }

    // Turns the recorded boxes into "class:title" strings, in the order they appeared, so a test
    // can check the whole run of dialogs with one QCOMPARE.
    static QStringList classes(const RepondeurModal& repondeur)
    {
        QStringList noms;
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            noms << boite.classe + QLatin1Char(':') + boite.titre;
        return noms;
    }

private Q_SLOTS:
    // The order matters: the TLS material and the PKI go into the folder before the server starts,
    // the images load before the main window is built, and the session is configured before
    // initialiser runs.
    void initTestCase()
    {
        m_dossier = std::make_unique<DossierEcrans>();
        QString erreur;
        QVERIFY2(m_tls.preparer(*m_dossier, &erreur), qPrintable(erreur));
        QVERIFY(PkiTest::installer(m_dossier->chemin()));
        EnvironnementTls::reglerDelaisSession(10);
        // Returns null on failure, which the next line checks before any test uses the server.
        m_serveur = m_tls.demarrerBacASable(m_bac);
        QVERIFY(m_serveur);
        chargerImages();
        m_fenetre = Trel::instance();
        Session* session = Trel::getSession();
        session->setAbonne(true);
        session->setUtilisateur(EXPEDITEUR, MotDePasseTest::SECRET.constData(), false);
        // A save location inside the test folder, so the preparations.dat that inscriptionReussie
        // reads is written there.
        session->setEmplacementSauvegarde(m_dossier->fichier(QStringLiteral("sauvegarde")));
        m_fenetre->initialiser();
    }

    // Runs before each test.
    void init()
    {
        // Restored each time because creationEchoueeSansFicheAnterieure points the extraction at a
        // file.
        Trel::getSession()->setEmplacementExtraction(m_dossier->fichier(QStringLiteral("extraction")));
        // Removing the folder restarts the form names, so ficheFaceAFace sees the plain name first
        // and "(2)" only on the second entry.
        QDir(m_dossier->fichier(QStringLiteral("extraction"))).removeRecursively();
        // The earlier test's data and its prefilled state are cleared from the wizard.
        wizard()->reinitialiser();
    }

    // Also runs after a failed check, so the next test never finds the wizard shown or the session
    // authenticated.
    void cleanup()
    {
        wizard()->hide();
        Trel::getSession()->effacerAuthentification();
    }

    void cleanupTestCase()
    {
        // Stops the sandbox before the test case ends.
        m_serveur.reset();
    }

    // The wizard's first opening, from the tab's button: at its layout's
    // size, frame and all on the screen (texts cut, scroll bars the first
    // time). The first case: nothing has shown the wizard yet.
    void premiereOuverture()
    {
        // The first page whole, without scrolling, on a 1366 x 768 screen.
        QStringList problemes = ControleEcran::premiereOuverture(wizard(), ControleEcran::GRAND, true);
        // Cut texts are added to the layout problems, so one report lists them all.
        problemes << ControleEcran::textesCoupes(wizard());
        // The picture is written even when problems are found, so a failure can be seen.
        QVERIFY(ControleEcran::capturer(wizard(), QStringLiteral("premiere-ouverture-inscription-1366x768")));
        // Hidden before QVERIFY2, which returns from the test when it fails.
        wizard()->hide();
        QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QStringLiteral("\n"))));
    }

    void formulaires()
    {
        // These checks cover the fixed setup only: names, titles, page ids, subtitles and the
        // order of the pages.
        QCOMPARE(wizard()->objectName(), QStringLiteral("WizardInscriptionClass"));
        QCOMPARE(wizard()->windowTitle(), QStringLiteral("Inscription"));
        QCOMPARE(wizard()->wizardStyle(), QWizard::ModernStyle);
        QCOMPARE(wizard()->parent(), m_fenetre);
        QCOMPARE(wizard()->pageIds(), QList<int>({0, 1, 2}));
        QCOMPARE(wizard()->startId(), 0);
        QCOMPARE(QStringList({page0()->subTitle(), page1()->subTitle(), page2()->subTitle()}),
                 QStringList({QStringLiteral("Étape 1 sur 3 : formulaire d'inscription"),
                              QStringLiteral("Étape 2 sur 3 : saisie du mot de passe"),
                              QStringLiteral("Étape 3 sur 3 : fiche face à face")}));
        QCOMPARE(page0()->title(), QStringLiteral("Assistant d'inscription"));
        // Mixes ints and a bool: pages 0 and 1 lead to 1 and 2, and page 2 is the last page.
        QCOMPARE(QVariantList({page0()->nextId(), page1()->nextId(), page2()->isFinalPage()}),
                 QVariantList({1, 2, true}));
        QStringList civilites;
        for (int i = 0; i < panel().comboBoxCiviliteDestinataire->count(); ++i)
            civilites << panel().comboBoxCiviliteDestinataire->itemText(i);
        QCOMPARE(civilites, QStringList({"", "M.", "Mme", "Mlle"}));
        const Ui::TabInscriptionClass onglet = m_fenetre->getTabInscription()->getUi();
        QCOMPARE(onglet.pushButtonInscription->text(), QStringLiteral("Démarrer l'assistant d'inscription"));
        // A popup built on its own: it is modal and has no close button.
        PopupAttente popup;
        QCOMPARE(popup.windowTitle(), QStringLiteral("Opération en cours"));
        QVERIFY(popup.isModal());
        QVERIFY(!(popup.windowFlags() & Qt::WindowCloseButtonHint));
    }

    // The tab's button opens the wizard on its first page.
    void ongletOuvreLAssistant()
    {
        // The same path a user takes, through the tab's button.
        m_fenetre->getTabInscription()->getUi().pushButtonInscription->click();
        QVERIFY(wizard()->isVisible());
        QCOMPARE(wizard()->currentId(), 0);
    }

    // Next stays disabled until a proof is checked, and while "Autre" or
    // "Nationalité" is checked with an empty text.
    void suivantActive()
    {
        // restart so the check starts on page 0 with Next not yet enabled.
        wizard()->show();
        wizard()->restart();
        QAbstractButton* suivant = wizard()->button(QWizard::NextButton);
        remplir({QStringLiteral("Iris"), QStringLiteral("Durand"), QStringLiteral("iris.durand@exemple.fr")});
        // The fields are filled but no proof is checked, so Next stays off.
        QVERIFY(!suivant->isEnabled());
        page0()->getUi().checkBoxPasseport->click();
        QVERIFY(suivant->isEnabled());
        // "Autre" is now checked while its text is still empty.
        page0()->getUi().checkBoxAutre->click();
        QVERIFY(!suivant->isEnabled());
        QTest::keyClicks(page0()->getUi().lineEditAutre, QStringLiteral("Carte vitale"));
        QVERIFY(suivant->isEnabled());
        // The same rule holds for "Nationalité" once it is checked.
        page0()->getUi().checkBoxNationalite->click();
        QVERIFY(!suivant->isEnabled());
        QTest::keyClicks(page0()->getUi().lineEditNationalite, QStringLiteral("Belgique"));
        QVERIFY(suivant->isEnabled());
        // Without a name the form is not complete.
        panel().lineEditNom->setText(QStringLiteral("Durand"));
        // Ctrl+A selects the name, and the space typed next replaces it, so the name now holds
        // only a blank.
        QTest::keyClick(panel().lineEditNom, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(panel().lineEditNom, QStringLiteral(" "));
        // A name made of a single space counts as missing.
        QVERIFY(!suivant->isEnabled());
    }

    // Checking the three boxes gives the list 2, 8, 16. The validity date stays null until its box
    // is checked, and is then today's date; reset empties the list.
    void justificatifs()
    {
        page0()->getUi().checkBoxNationalite->click();
        page0()->getUi().checkBoxExtraitKBIS->click();
        page0()->getUi().checkBoxPasseport->click();
        QCOMPARE(wizard()->getJustificatifs(), QList<int>({2, 8, 16}));
        // Set by the "Nationalité" box clicked first.
        QVERIFY(wizard()->estNationaliteEtrangere());
        QVERIFY(wizard()->getDateValidite().isNull());
        page0()->getUi().checkBoxValidite->click();
        QCOMPARE(wizard()->getDateValidite(), QDate::currentDate());
        page0()->getUi().pushButtonReset->click();
        QCOMPARE(wizard()->getJustificatifs(), QList<int>());
    }

    // The generator with a fixed random source: the alphabets and the
    // insertion places (drawn letter or digit first, then its place).
    void generateurSourceFixe_data()
    {
        // The draws are read in turn and start over once the list runs out.
        QTest::addColumn<QList<quint32>>("tirages");
        QTest::addColumn<QString>("attendu");
        // Six times "a", "A" at 0, "2" at 0.
        QTest::newRow("zeros") << QList<quint32>{0} << "2Aaaaaaa";
        // "acdefg", then "h" (index 6) upper-cased at 7 % 6 = 1, then "3"
        // (index 8 % 7) at 9 % 7 = 2.
        QTest::newRow("suite") << QList<quint32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << "aH3cdefg";
        // The last letter "z" (21) six times, "Z" at 5, then "9" (the last
        // digit, 6) at 6: both before the last letter.
        QTest::newRow("bornes") << QList<quint32>{21, 21, 21, 21, 21, 21, 21, 5, 6, 6} << "zzzzzZ9z";
    }
    void generateurSourceFixe()
    {
        QFETCH(QList<quint32>, tirages);
        QFETCH(QString, attendu);
        int i = 0;
        // i is captured by reference and counts the draws. The modulo repeats the list, so the
        // one-element row "zeros" serves every draw.
        const QString motDePasse = genererMotDePasseInscription([&]() { return tirages.at(i++ % tirages.size()); });
        QCOMPARE(motDePasse, attendu);
    }

    // Real draws: 8 characters, one upper-case letter, one digit, none of the
    // characters that read alike, a lower-case letter last.
    void generateurTiragesReels()
    {
        // Any seven of the three kinds of characters, then a lower-case letter last.
        const QRegularExpression forme(QStringLiteral("^[a-z0-9A-Z]{7}[a-z]$"));
        // 2000 runs, so many letters, digits and insertion places are drawn.
        for (int n = 0; n < 2000; ++n) {
            const QString m = genererMotDePasseInscription([]() { return quint32(OpenSSLFactory::randUInt()); });
            int majuscules = 0;
            int chiffres = 0;
            for (const QChar c : m) {
                majuscules += c.isUpper() ? 1 : 0;
                chiffres += c.isDigit() ? 1 : 0;
                // None of the characters that read alike may appear anywhere.
                QVERIFY2(!QStringLiteral("bilo018BILO").contains(c), qPrintable(m));
            }
            // Each password must also pass Profil::verifierMotDePasse, the same rule the page
            // applies.
            QVERIFY2(forme.match(m).hasMatch() && majuscules == 1 && chiffres == 1 && Profil::verifierMotDePasse(m),
                     qPrintable(m));
        }
    }

    // The page's button: a generated password, shown in clear.
    void genererEtReveler()
    {
        // The generated password is shown in clear at once.
        page1()->getUi().pushButtonGenerer->click();
        QCOMPARE(page1()->getMotDePasse().size(), 8);
        QVERIFY(page1()->isComplete());
        QCOMPARE(page1()->getUi().lineEditMotDePasse->echoMode(), QLineEdit::Normal);
        // Each click of the reveal button toggles the echo mode, between hidden and shown.
        page1()->getUi().pushButtonReveler->click();
        QCOMPARE(page1()->getUi().lineEditMotDePasse->echoMode(), QLineEdit::Password);
        page1()->getUi().pushButtonReveler->click();
        QCOMPARE(page1()->getUi().lineEditMotDePasse->echoMode(), QLineEdit::Normal);
    }

    // The rule: at least eight characters, an upper-case letter and a digit. Each row misses just
    // one of these.
    void regleMotDePasse_data()
    {
        QTest::addColumn<QString>("motDePasse");
        QTest::addColumn<bool>("valide");
        QTest::newRow("complet") << "Abcdefg1" << true;
        QTest::newRow("sans majuscule") << "abcdefg1" << false;
        QTest::newRow("sans chiffre") << "Abcdefgh" << false;
        QTest::newRow("sept caracteres") << "Abcdef1" << false;
    }
    void regleMotDePasse()
    {
        QFETCH(QString, motDePasse);
        QFETCH(bool, valide);
        // Emptied first, so the rows' typing does not add to the previous row's text.
        page1()->viderMotDePasse();
        QTest::keyClicks(page1()->getUi().lineEditMotDePasse, motDePasse);
        QCOMPARE(page1()->isComplete(), valide);
    }

    // The reserved characters | ? " * < > are dropped from the extraction path and spaces are
    // kept. For example "/tmp/Mes|Cour?riers" gives "/tmp/MesCourriers" plus "/fiches face a
    // face".
    void dossierFiches_data()
    {
        QTest::addColumn<QString>("extraction");
        QTest::addColumn<QString>("attendu");
        QTest::newRow("simple") << "/tmp/Mes Courriers" << "/tmp/Mes Courriers/fiches face a face";
        QTest::newRow("barre et question") << "/tmp/Mes|Cour?riers" << "/tmp/MesCourriers/fiches face a face";
        QTest::newRow("autres") << "/tmp/\"a*<b>\"" << "/tmp/ab/fiches face a face";
    }
    void dossierFiches()
    {
        QFETCH(QString, extraction);
        QFETCH(QString, attendu);
        // Static, so no wizard is needed.
        QCOMPARE(PageInscriptionPDF::dossierFiches(extraction), attendu);
    }

    // Entering the form page writes the form named after the recipient, a
    // real one-page PDF shown in the preview; entering it again writes "(2)".
    void ficheFaceAFace()
    {
        // With accented names; the expected file name is "eloise dupre.pdf", lower case and
        // without accents.
        jusquALaFiche({QStringLiteral("Éloïse"), QStringLiteral("Dupré"), QStringLiteral("eloise.dupre@exemple.fr")});
        const QString premiere = cheminFiches() + QStringLiteral("/eloise dupre.pdf");
        QCOMPARE(wizard()->getCheminFicheFaceAFace(), premiere);
        QFile fichier(premiere);
        QVERIFY(fichier.open(QIODevice::ReadOnly));
        // The file starts with the PDF signature.
        QVERIFY(fichier.read(5) == "%PDF-");
        QProcess pdfinfo;
        // Needs the pdfinfo tool on the PATH. The wait is 30 s at most.
        pdfinfo.start(QStringLiteral("pdfinfo"), {premiere});
        QVERIFY(pdfinfo.waitForFinished(30000));
        const QString info = QString::fromUtf8(pdfinfo.readAllStandardOutput());
        // Exactly one page.
        QVERIFY2(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")).match(info).hasMatch(), qPrintable(info));
        // The preview holds at least one label once the form is shown.
        QCOMPARE(page2()->getUi().widgetApercuDocument->findChildren<QLabel*>().isEmpty(), false);

        // Going back and on again enters the page a second time. The first file is kept, so the
        // new one is prefixed "(2)".
        wizard()->back();
        wizard()->next();
        QCOMPARE(wizard()->getCheminFicheFaceAFace(), cheminFiches() + QStringLiteral("/(2)eloise dupre.pdf"));
        QVERIFY(QFile::exists(premiere));
    }

    // A creation that fails leaves no form: the one made for earlier data is
    // never sent for these. Deliberate: the page used to keep the previous
    // recipient's form.
    void creationEchoueeSansFicheAnterieure()
    {
        jusquALaFiche({QStringLiteral("Léa"), QStringLiteral("Morel"), QStringLiteral("lea.morel@exemple.fr")});
        // The first entry wrote a form.
        QVERIFY(!wizard()->getCheminFicheFaceAFace().isEmpty());
        wizard()->back();
        // The forms folder can no longer be made: its parent is a file.
        m_dossier->ecrireFichier(QStringLiteral("pas-un-dossier"), "x");
        Trel::getSession()->setEmplacementExtraction(m_dossier->fichier(QStringLiteral("pas-un-dossier")));
        wizard()->next();
        // The failed creation gives an empty path, not the path of the form made before.
        QCOMPARE(wizard()->getCheminFicheFaceAFace(), QString());
    }

    // "Enregistrer" moves the form where the user chose; the request then
    // sends the moved file.
    void enregistrerAilleurs()
    {
        jusquALaFiche({QStringLiteral("Paul"), QStringLiteral("Roux"), QStringLiteral("paul.roux@exemple.fr")});
        const QString avant = wizard()->getCheminFicheFaceAFace();
        const QString apres = m_dossier->fichier(QStringLiteral("fiche-paul.pdf"));
        // Answers the file dialog with apres. The wizard itself is ignored, so only the dialogs it
        // opens are recorded.
        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("WizardInscription"));
        repondeur.repondreFichier(apres);
        page2()->getUi().pushButtonEnregistrer->click();
        // The first box recorded is the folder dialog.
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Sélection du répertoire de sauvegarde"));
        QCOMPARE(wizard()->getCheminFicheFaceAFace(), apres);
        QVERIFY(QFile::exists(apres));
        // Moved, not copied: the old path is gone.
        QVERIFY(!QFile::exists(avant));
    }

    void preremplirEtReinitialiser()
    {
        Destinataire destinataire;
        destinataire.setNom(QStringLiteral("Faure"));
        destinataire.setEmail(QStringLiteral("faure@exemple.fr"));
        // A prefilled wizard reports false here; reinitialiser turns the flag back to true.
        wizard()->preremplir(&destinataire);
        QVERIFY(!wizard()->estPreparationFaceAFace());
        QCOMPARE(panel().lineEditNom->text(), QStringLiteral("Faure"));
        page1()->getUi().lineEditMotDePasse->setText(QStringLiteral("Abcdefg1"));
        wizard()->reinitialiser();
        QVERIFY(wizard()->estPreparationFaceAFace());
        // reinitialiser empties both the name and the password.
        QCOMPARE(QStringList({panel().lineEditNom->text(), wizard()->getMotDePasse()}), QStringList({"", ""}));
    }

    void inscriptionReussie_data()
    {
        // Whether the follow-up compose wizard is accepted or cancelled.
        QTest::addColumn<bool>("accepte");
        QTest::addColumn<QString>("prenom");
        QTest::newRow("lettre annulee") << false << QStringLiteral("Nina");
        QTest::newRow("lettre acceptee") << true << QStringLiteral("Lina");
    }

    // Against the sandbox: 123 answered 221. The trace holds the success line
    // then the recipient's dump, the recipient is among the contacts, the
    // wizard is emptied, and the follow-up letter (level 40, options 0x8002,
    // the form as its letter) opens in the compose wizard with its main
    // document emptied; cancelling it removes the letter, accepting it keeps
    // the letter and the wizard among the sending tab's open ones.
    void inscriptionReussie()
    {
        QFETCH(bool, accepte);
        QFETCH(QString, prenom);
        const QString courriel = prenom.toLower() + QStringLiteral(".garnier@exemple.fr");
        authentifier();
        Session* session = Trel::getSession();
        // Counts taken before the run, because earlier tests leave contacts and letters behind.
        const int contacts = session->getContacts()->rowCount();
        const int preparations = session->getPreparations()->rowCount();
        const bool sauver = session->getSauverPreparations();
        session->setSauverPreparations(true);
        // Restores the setting on every exit, even when a QVERIFY returns early.
        const auto retablir = qScopeGuard([session, sauver] { session->setSauverPreparations(sauver); });
        // The preparations store that the cancel branch reads back.
        const QString magasin = session->getEmplacementSauvegarde() + QStringLiteral("/preparations.dat");
        jusquALaFiche({prenom, QStringLiteral("Garnier"), courriel});
        const QString fiche = wizard()->getCheminFicheFaceAFace();
        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("PopupAttente"));
        repondeur.ignorer(QStringLiteral("WizardInscription"));
        // Presses OK on the success box so the run goes on.
        repondeur.appuyer(QStringLiteral("OK"));
        QVariantList suivi;
        WizardComposer* ouvert = nullptr;
        // Called for the windows the run opens. ouvert keeps the last one, cast to WizardComposer,
        // and the other windows return early.
        repondeur.agir([&](QWidget* fenetre) {
            auto* composer = qobject_cast<WizardComposer*>(fenetre);
            ouvert = composer;
            if (composer && composer->getOperation()) {
                const Enveloppe* lettre = composer->getOperation()->getEnveloppe();
                // Records, in order, the letters added, the service level, the options, the name
                // of the letter's document, the original recipient's email, the main document
                // path, and whether the wizard is maximised.
                suivi = {session->getPreparations()->rowCount() - preparations, lettre->getNiveauService(),
                         lettre->getOptions(), lettre->getDocument()->getCourrier()->getNom(),
                         lettre->getDestinataireOriginal()->getEmail(),
                         composer->getPageComposition()->getCheminDocumentPrincipal(), composer->isMaximized()};
            }
            if (!composer)
                return;
            if (accepte) {
                // The user names the letter again, as the emptied page asks.
                composer->getPageComposition()->setDocumentPrincipal(fiche);
                // The cast to QDialog calls done() directly with Accepted.
                static_cast<QDialog*>(composer)->done(QDialog::Accepted);
            }
            else {
                // A save while the wizard is open (the end of a sending run,
                // say) holds the new letter.
                session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
                // The save must finish before the store is read.
                QVERIFY(session->attendreEnregistrements());
                // The store holds one letter more than at the start while the wizard is still
                // open.
                QCOMPARE(lettresPreparations(magasin).size(), preparations + 1);
                composer->reject();
            }
        });
        // Starts the registration run; the responder's handlers run inside this call.
        wizard()->accept();

        // Exactly two windows, in this order: success first, then the compose wizard.
        QCOMPARE(classes(repondeur),
                 QStringList({"QMessageBox:Inscription réussie", "WizardComposer:Composer préparation"}));
        QCOMPARE(repondeur.boites().first().texte, QStringLiteral("Inscription réussie."));
        // One new letter, level 40, options 0x8002, the form's file name, the registered email, an
        // empty main document and a maximised wizard.
        QCOMPARE(suivi, QVariantList({1, 40, 0x8002, QFileInfo(fiche).fileName(),
                                      courriel, QString(), true}));
        TabEnvoi* envoi = Trel::instance()->getTabEnvoi();
        if (accepte) {
            QCOMPARE(session->getPreparations()->rowCount(), preparations + 1);
            QVERIFY(ouvert && envoi->getWizards().contains(ouvert));
            // Accepting also switches the main window to the sending tab.
            QCOMPARE(Trel::instance()->findChild<QTabWidget*>(QStringLiteral("tabWidgetMode"))->currentWidget(), envoi);
            // The wizards are closed and the letter removed, so later tests start from the same
            // counts.
            envoi->fermerWizards();
            session->supprimerPreparation(session->getPreparations()->getOperation(preparations));
        } else {
            // Cancelling leaves the count of letters unchanged.
            QCOMPARE(session->getPreparations()->rowCount(), preparations);
            QVERIFY(!envoi->getWizards().contains(ouvert));
            // Its removal saved: a kill now does not bring it back.
            QVERIFY(session->attendreEnregistrements());
            // When there were no letters before, the helper returns the single entry "absent".
            const QList<QByteArray> restantes = lettresPreparations(magasin);
            if (preparations == 0)
                QCOMPARE(restantes, QList<QByteArray>{"absent"});
            else
                QCOMPARE(restantes.size(), preparations);
        }

        const QString traces = lireFichier(Trace::getChemin());
        // lastIndexOf finds this run's line, not one left by an earlier test.
        const qsizetype ligne = traces.lastIndexOf(QStringLiteral("*** inscription réussie ***"));
        QVERIFY(ligne >= 0);
        // The recipient's dump follows the success line. The search ignores case.
        QVERIFY(traces.indexOf(QStringLiteral("GARNIER"), ligne, Qt::CaseInsensitive) > ligne);
        // The recipient's password never reaches the trace.
        QVERIFY(!traces.contains(QStringLiteral("Lilas2024x")));

        // The new contact is added at index contacts, the count taken at the start.
        QCOMPARE(session->getContacts()->rowCount(), contacts + 1);
        QCOMPARE(session->getContacts()->getContact(contacts)->getEmail(), courriel);
        // The run empties the wizard, and the flag is true again.
        QCOMPARE(QStringList({panel().lineEditNom->text(), wizard()->getMotDePasse()}), QStringList({"", ""}));
        QVERIFY(wizard()->estPreparationFaceAFace());
    }

    // A wizard prefilled from an existing recipient makes no follow-up letter.
    void preremplieSansSuivi()
    {
        authentifier();
        Session* session = Trel::getSession();
        const int preparations = session->getPreparations()->rowCount();
        Destinataire existant;
        existant.setCivilite(1);
        existant.setPrenom(QStringLiteral("Hugo"));
        existant.setNom(QStringLiteral("Lambert"));
        existant.setAdresseL1(QStringLiteral("8 quai Nord"));
        existant.setCp(QStringLiteral("69001"));
        existant.setCommune(QStringLiteral("Lyon"));
        existant.setTelPrincipal(QStringLiteral("0470000000"));
        existant.setEmail(QStringLiteral("hugo.lambert@exemple.fr"));
        // Filled through the tab, which passes the recipient on to the wizard.
        m_fenetre->getTabInscription()->preremplir(&existant);
        // true skips the typing, since the fields are already filled.
        jusquALaFiche({}, true);
        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("PopupAttente"));
        repondeur.ignorer(QStringLiteral("WizardInscription"));
        wizard()->accept();
        // Only the success box appears: no compose wizard is opened.
        QCOMPARE(classes(repondeur), QStringList({"QMessageBox:Inscription réussie"}));
        QCOMPARE(session->getPreparations()->rowCount(), preparations);
        QVERIFY(wizard()->estPreparationFaceAFace());
    }

    // The operator knows the recipient already (1008): the error is shown and
    // the wizard emptied; no success.
    void destinataireExistant()
    {
        authentifier();
        const int contacts = Trel::getSession()->getContacts()->rowCount();
        jusquALaFiche({QStringLiteral("Éloïse"), QStringLiteral("Martin"), QStringLiteral("destinataire@exemple.fr")});
        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("PopupAttente"));
        repondeur.ignorer(QStringLiteral("WizardInscription"));
        // The request is sent through the main window directly, without accepting the wizard.
        m_fenetre->demanderInscription(wizard());
        QCOMPARE(repondeur.boites().size(), 1);
        // A single box, shown with the critical icon.
        QCOMPARE(repondeur.boites().first().icone, QMessageBox::Critical);
        QCOMPARE(QStringList({panel().lineEditNom->text(), wizard()->getMotDePasse()}), QStringList({"", ""}));
        // The proofs are cleared as well, and no contact is added.
        QCOMPARE(wizard()->getJustificatifs(), QList<int>());
        QCOMPARE(Trel::getSession()->getContacts()->rowCount(), contacts);
    }

    // Another reply than 221: 10206 is shown and the wizard keeps its data.
    void autreReponse()
    {
        authentifier();
        // Sets the sandbox's answer to request 123 before the request is sent.
        m_serveur->programmerReponse(123, ReponseProgrammee::envoyer(TrameOperateur(221)));
        jusquALaFiche({QStringLiteral("Yann"), QStringLiteral("Perrin"), QStringLiteral("yann.perrin@exemple.fr")});
        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("PopupAttente"));
        repondeur.ignorer(QStringLiteral("WizardInscription"));
        // Built only to get the expected message text.
        std::unique_ptr<ExceptionsQuorvane> attendue(new ExceptionsQuorvane(10206));
        m_fenetre->demanderInscription(wizard());
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().texte, attendue->getMessage());
        QCOMPARE(QStringList({panel().lineEditNom->text(), wizard()->getMotDePasse()}),
                 QStringList({QStringLiteral("Perrin"), QStringLiteral("Lilas2024x")}));
        // jusquALaFiche checks only the passport box, which gives the list {2}.
        QCOMPARE(wizard()->getJustificatifs(), QList<int>({2}));
    }

    // Each page opened maximised on a 1366 x 768 and an 800 x 600 screen
    // (the wizard's minimum was 861 x 774): it fits, every field and button
    // within reach (the recipient page scrolls), no text cut.
    void tailleEcran_data()
    {
        QTest::addColumn<QSize>("ecran");
        QTest::addColumn<int>("page");
        // Two screens times three pages: six rows, named by screen and page.
        for (const QSize& ecran : {ControleEcran::GRAND, ControleEcran::PETIT})
            for (int page : {int(WizardInscription::PAGE_DESTINATAIRE), int(WizardInscription::PAGE_MOT_DE_PASSE),
                             int(WizardInscription::PAGE_PDF)})
                QTest::addRow("%s, page %d", qPrintable(ControleEcran::nom(ecran)), page) << ecran << page;
    }

    void tailleEcran()
    {
        QFETCH(QSize, ecran);
        QFETCH(int, page);
        // Maximised first, so the pages are laid out at the screen's size.
        wizard()->showMaximized();
        // The form page is reached through the whole path, because entering it writes the form.
        if (page == int(WizardInscription::PAGE_PDF)) {
            jusquALaFiche({QStringLiteral("Éloïse"), QStringLiteral("Dupré"), QStringLiteral("eloise.dupre@exemple.fr")});
        } else {
            wizard()->restart();
            if (page == int(WizardInscription::PAGE_MOT_DE_PASSE)) {
                remplir({QStringLiteral("Iris"), QStringLiteral("Durand"), QStringLiteral("iris.durand@exemple.fr")});
                page0()->getUi().checkBoxPasseport->click();
                wizard()->next();
            }
        }
        QCOMPARE(wizard()->currentId(), page);
        // Problems found while maximised are collected before showNormal.
        const QStringList problemes = ControleEcran::verifier(wizard(), ecran);
        const QStringList coupes = ControleEcran::textesCoupes(wizard());
        // Restored before the checks, since a failed QVERIFY2 returns at once.
        wizard()->showNormal();
        QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QStringLiteral("\n"))));
        QCOMPARE(coupes, QStringList());
    }

    // Pictures of the wizard's pages, the registration tab and the waiting
    // popup, written when QUORVANE_CAPTURES names a folder:
    // QUORVANE_CAPTURES=/tmp/captures build/bin/tst_Inscription captures
    void captures()
    {
        const QString dossier = qEnvironmentVariable("QUORVANE_CAPTURES");
        // Without the variable the test is skipped, not failed.
        if (dossier.isEmpty())
            QSKIP("QUORVANE_CAPTURES non defini");
        QDir().mkpath(dossier);
        // A failed save is recorded, but it only returns from the lambda, so the later pictures
        // are still taken.
        const auto capturer = [&](QWidget* widget, const QString& nom) {
            QVERIFY2(widget->grab().save(dossier + QLatin1Char('/') + nom + QStringLiteral(".png")), qPrintable(nom));
        };
        wizard()->resize(800, 600);
        jusquALaFiche({QStringLiteral("Éloïse"), QStringLiteral("Dupré"), QStringLiteral("eloise.dupre@exemple.fr")});
        capturer(wizard(), QStringLiteral("WizardInscription-fiche"));
        // One step back is the password page, and the next step back the recipient page.
        wizard()->back();
        capturer(wizard(), QStringLiteral("WizardInscription-mot-de-passe"));
        wizard()->back();
        // The "Autre" box with its text is checked so the picture shows that field in use.
        page0()->getUi().checkBoxAutre->click();
        QTest::keyClicks(page0()->getUi().lineEditAutre, QStringLiteral("Carte vitale"));
        capturer(wizard(), QStringLiteral("WizardInscription-destinataire"));
        TabInscription* onglet = m_fenetre->getTabInscription();
        // The tab gets a fixed size so its picture does not depend on the window.
        onglet->resize(790, 551);
        capturer(onglet, QStringLiteral("TabInscription"));
        PopupAttente popup;
        capturer(&popup, QStringLiteral("PopupAttente"));
    }

    // No form (its creation failed): 300 before anything is sent.
    void sansFiche()
    {
        authentifier();
        jusquALaFiche({QStringLiteral("Zoé"), QStringLiteral("Blanc"), QStringLiteral("zoe.blanc@exemple.fr")});
        const QString fiche = wizard()->getCheminFicheFaceAFace();
        // The form is deleted after it was written, so the send finds no file.
        QFile::remove(fiche);
        // Connections for request 123 counted before the run.
        const int requetes = JournalOperateur::connexionsAvec(m_serveur->journal(), 123).size();
        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("PopupAttente"));
        repondeur.ignorer(QStringLiteral("WizardInscription"));
        // The message includes the form's path.
        std::unique_ptr<ExceptionsQuorvane> attendue(new ExceptionsQuorvane(300, QStringList{fiche}));
        m_fenetre->demanderInscription(wizard());
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().texte, attendue->getMessage());
        // No new connection: the run stopped before sending anything.
        QCOMPARE(JournalOperateur::connexionsAvec(m_serveur->journal(), 123).size(), requetes);
    }
};

// QTEST_MAIN creates the application and runs the slots. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestInscription)
#include "tst_Inscription.moc"
