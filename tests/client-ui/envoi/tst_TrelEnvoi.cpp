// The main window's sending hand-offs against the sandbox operator on
// loopback over real TLS: the strong authentication asked before a
// registered letter is signed.
#include "BacASable.h"
#include "EnvironnementTls.h"
#include "MotDePasseTest.h"
#include "PkiTest.h"
#include "ServeurOperateurTest.h"
#include "SupportEcrans.h"

#include "DialogCertificat.h"
#include "Images.h"
#include "Trel.h"

#include "exchange/Session.h"
#include "model/Enveloppe.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QtTest>

#include <memory>

namespace
{
const QString EXPEDITEUR = QStringLiteral("abonne@exemple.fr");
const QString CERTIFICAT = QStringLiteral("utilisateurs/clair.pem");
} // namespace

class TestTrelEnvoi : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    EnvironnementTls m_tls;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    BacASable m_bac;
    Trel* m_fenetre = nullptr;

    static Session* session() { return Trel::getSession(); }

    void connecter(const QString& login)
    {
        Session* s = session();
        s->reinitialiser();
        s->setAbonne(true);
        s->setUtilisateur(login, MotDePasseTest::SECRET.constData(), false);
        m_fenetre->initialiser();
    }

    // The means dialog answered with a one-time code.
    static void repondreCode(RepondeurModal& repondeur, const QString& code)
    {
        repondeur.agir([](QWidget* dialogue) {
            dialogue->findChild<QRadioButton*>(QStringLiteral("radioButtonOTP"))->click();
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), code, QStringLiteral("OK"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_dossier = std::make_unique<DossierEcrans>();
        QString erreur;
        QVERIFY2(m_tls.preparer(*m_dossier, &erreur), qPrintable(erreur));
        QVERIFY(PkiTest::installer(m_dossier->chemin()));
        EnvironnementTls::reglerDelaisSession(10);
        QList<RoleAuthentification::Compte> comptes = BacASable::comptesExemple();
        QVERIFY(BacASable::lierCertificat(comptes[0], PkiTest::chemin(CERTIFICAT)));
        m_serveur = m_tls.demarrerBacASable(m_bac, comptes);
        QVERIFY(m_serveur);
        chargerImages();
        m_fenetre = Trel::instance();
    }

    void init()
    {
        connecter(EXPEDITEUR);
        m_fenetre->getDialogCertificat()->reinitialiser();
    }

    void cleanupTestCase()
    {
        m_serveur.reset();
    }

    // Below the registered levels nothing is asked.
    void authentificationInutile_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::newRow("aucun") << int(Enveloppe::AUCUN);
        QTest::newRow("simple") << int(Enveloppe::SIMPLE);
        QTest::newRow("prioritaire") << int(Enveloppe::PRIORITAIRE);
    }
    void authentificationInutile()
    {
        QFETCH(int, niveau);
        RepondeurModal repondeur;
        QVERIFY(m_fenetre->authentifierFortement(niveau, 0));
        QVERIFY(repondeur.boites().isEmpty());
        QVERIFY(!session()->estSessionValide());
    }

    // A registered level asks once; the operator's token then counts and the
    // next registered letter asks nothing.
    void codeUnique_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::newRow("recommande") << int(Enveloppe::RECOMMANDE);
        QTest::newRow("confirme") << int(Enveloppe::CONFIRME);
        QTest::newRow("recommande AR") << int(Enveloppe::RECOMMANDE_AR);
    }
    void codeUnique()
    {
        QFETCH(int, niveau);
        RepondeurModal repondeur;
        repondreCode(repondeur, QStringLiteral("123456"));
        QVERIFY(m_fenetre->authentifierFortement(niveau, 0));
        QCOMPARE(repondeur.boites().size(), 2);
        QCOMPARE(repondeur.boites().first().objet, QStringLiteral("DialogCertificatClass"));
        QVERIFY(session()->estSessionValide());

        QVERIFY(m_fenetre->authentifierFortement(Enveloppe::RECOMMANDE_AR, 0));
        QCOMPARE(repondeur.boites().size(), 2);
    }

    // Cancelling the means: false, nothing sent, no token.
    void annule()
    {
        RepondeurModal repondeur;
        repondeur.echapper();
        QVERIFY(!m_fenetre->authentifierFortement(Enveloppe::RECOMMANDE, 0));
        QCOMPARE(repondeur.boites().size(), 1);
        QVERIFY(!session()->estSessionValide());
    }

    // A wrong code: the operator's refusal reaches the caller.
    void codeFaux()
    {
        RepondeurModal repondeur;
        repondreCode(repondeur, QStringLiteral("000000"));
        int code = 0;
        try {
            m_fenetre->authentifierFortement(Enveloppe::RECOMMANDE, 0);
        } catch (ExceptionsQuorvane* e) {
            code = e->getCode();
            delete e;
        }
        QCOMPARE(code, int(CodeErreur::SERVICE_CODE_FAUX));
        QVERIFY(!session()->estSessionValide());
    }

    // A certificate file: the number's signature is the proof.
    void certificatFichier()
    {
        DialogCertificat* moyens = m_fenetre->getDialogCertificat();
        moyens->getUi().widgetSelectionCertificat->setChemin(PkiTest::chemin(CERTIFICAT));
        RepondeurModal repondeur;
        repondeur.agir([](QWidget* dialogue) {
            dialogue->findChild<QRadioButton*>(QStringLiteral("radioButtonFichierCertif"))->click();
            dialogue->findChild<QCheckBox*>(QStringLiteral("checkBoxCertificatDefaut"))->setChecked(false);
            RepondeurModal::appuyerSur(dialogue, QStringLiteral("OK"));
        });
        // The file holds its key in clear: any password opens it.
        repondeur.saisirEtAppuyer(QStringLiteral("textMotPasse"), QStringLiteral("quelconque"), QStringLiteral("OK"));
        QVERIFY(m_fenetre->authentifierFortement(Enveloppe::RECOMMANDE, 0));
        QCOMPARE(session()->getMethodeSignature(), int(SIGNATURE_CERTIFICAT_LOGICIEL));
        QVERIFY(session()->estSessionValide());
    }
};

QTEST_MAIN(TestTrelEnvoi)
#include "tst_TrelEnvoi.moc"
