// ExceptionsOpenSSL and ExceptionsOpenSSLVerify: the error queue carried into the
// parameters, the verification texts and the certificate codes.
#include "DossierDonneesTest.h"
#include "PkiTest.h"

#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsOpenSSL.h"
#include "outils/ExceptionsOpenSSLVerify.h"

#include <QTest>

#include <openssl/err.h>
#include <openssl/pem.h>

#include <memory>

class TestExceptionsOpenSSL : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    // One store shared by every test function; it is filled once in initTestCase and freed only in
    // cleanupTestCase, so tests must not free or change it.
    X509_STORE* m_store = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        m_store = X509_STORE_new();
        // X509_STORE_load_file returns 1 on success; both the root and the intermediate are loaded
        // so that chains signed by the intermediate can be verified.
        QCOMPARE(X509_STORE_load_file(m_store, QFile::encodeName(PkiTest::chemin("ac/racine.crt")).constData()), 1);
        QCOMPARE(X509_STORE_load_file(m_store, QFile::encodeName(PkiTest::chemin("ac/intermediaire.crt")).constData()),
                 1);
    }
    void cleanupTestCase() { X509_STORE_free(m_store); }
    void init()
    {
        // A fresh data folder per test means lireTraces sees only the traces written by the
        // current test.
        m_dossier = std::make_unique<DossierDonneesTest>();
        // Emptying the OpenSSL error queue before each test keeps errors left by an earlier test
        // out of the parameters that the exception gathers from the queue.
        ERR_clear_error();
    }
    void cleanup() { m_dossier.reset(); }

    void pileVideDonneUneExceptionOrdinaire()
    {
        // With nothing queued, the parameter list comes back exactly as given, with no OpenSSL
        // lines appended.
        std::unique_ptr<ExceptionsOpenSSL> e(new ExceptionsOpenSSL(CodeErreur::PKCS7_FORMAT, QStringList{"A"}));
        QCOMPARE(*e->getParametres(), QStringList{"A"});
        QCOMPARE(e->getCode(), int(CodeErreur::PKCS7_FORMAT));
        // The message text is traced a second time at the end.
        const QByteArray texte = ConfigurationQuorvane::getParametre("PKCS7_FORMAT", CONFIGURATION_MESSAGES).toUtf8();
        QVERIFY(!texte.isEmpty());
        QCOMPARE(m_dossier->lireTraces().count(texte), 2);
    }

    void erreursEnFileDansLOrdre()
    {
        ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
        ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
        // ERR_peek_error returns the oldest queued error without removing it, so premiere is the
        // PEM error raised first.
        const unsigned long premiere = ERR_peek_error();
        std::unique_ptr<ExceptionsOpenSSL> e(new ExceptionsOpenSSL(CodeErreur::CRITIQUE, QStringList{"Classe::methode"}));
        const QStringList parametres = *e->getParametres();
        // Three entries are the one given parameter followed by one line per queued error, oldest
        // first, as the next two checks confirm.
        QCOMPARE(parametres.size(), 3);
        QCOMPARE(parametres.at(0), QStringLiteral("Classe::methode"));
        QVERIFY2(parametres.at(1).contains("no start line"), qPrintable(parametres.at(1)));
        QVERIFY2(parametres.at(2).contains("cert already in hash table"), qPrintable(parametres.at(2)));
        // A zero result shows the constructor has drained the whole queue.
        QCOMPARE(ERR_peek_error(), 0UL);
        // The trace records the first error's code, cast to a signed 32-bit value, between " >
        // ExceptionsOpenSSL " and " <".
        QVERIFY(m_dossier->lireTraces().contains(
            QByteArray(" > ExceptionsOpenSSL ") + QByteArray::number(static_cast<qint32>(premiere)) + " <"));
    }

    void verificationDuCertificat_data()
    {
        QTest::addColumn<QString>("fichier");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("texte");

        // A certificate that verifies keeps the code passed to the constructor, here -74, while
        // failures replace it with a certificate-specific code.
        QTest::newRow("verifie: code garde") << "utilisateurs/clair.crt" << -74
                                             << QStringLiteral("X509_V_OK\nVérification réussie");
        QTest::newRow("autorite inconnue") << "utilisateurs/inconnu.crt" << int(CodeErreur::CERTIFICAT_AUTORITE)
                                           << QStringLiteral("X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY\nLa chaine "
                                                             "de certification est incomplete. Voir la liste de "
                                                             "certificats de confiance");
        QTest::newRow("expire") << "utilisateurs/expire.crt" << int(CodeErreur::CERTIFICAT_EXPIRE)
                                << QStringLiteral("X509_V_ERR_CERT_HAS_EXPIRED\nLe certificat n'est plus valide");
    }
    void verificationDuCertificat()
    {
        QFETCH(QString, fichier);
        QFETCH(int, code);
        QFETCH(QString, texte);
        X509* certificat = PkiTest::lireCertificat(fichier);
        QVERIFY(certificat != nullptr);
        const QStringList base{"OpenSSLFactory_base::verifier", "PKCS7_verify != 1", "0"};
        // The constructor receives the calling code, the certificate, the trusted store and the
        // base parameters; the certificate is freed right after, before the results are checked.
        std::unique_ptr<ExceptionsOpenSSLVerify> e(new ExceptionsOpenSSLVerify(-74, certificat, m_store, &base));
        X509_free(certificat);
        QCOMPARE(e->getCode(), code);
        // The last parameter is the verification text: the OpenSSL constant name, a newline, then
        // the French message.
        QCOMPARE(e->getParametres()->last(), texte);
        QCOMPARE(ERR_peek_error(), 0UL);
    }

    void erreurVerifyToString_data()
    {
        QTest::addColumn<int>("resultat");
        QTest::addColumn<QString>("texte");
        QTest::newRow("0") << 0 << QStringLiteral("X509_V_OK\nVérification réussie");
        // The double space inside the expected message is part of the text and must be kept
        // exactly.
        QTest::newRow("12 deux blancs") << 12
                                        << QStringLiteral("X509_V_ERR_CRL_HAS_EXPIRED\nLa CRL du certificat n'est plus  "
                                                          "valide");
        QTest::newRow("14 nom de la bibliotheque") << 14
                                                   << QStringLiteral("X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD\nDate "
                                                                     "invalide dans le certificat");
        // Results with no entry, such as 24 or -1, fall back to a fixed "Erreur inconnue" text
        // that ends with the number in parentheses.
        QTest::newRow("24 inconnue") << 24
                                     << QStringLiteral("ExceptionsOpenSSLVerify::erreurVerifyToString - Erreur inconnue "
                                                       "(24)");
        QTest::newRow("-1") << -1
                            << QStringLiteral("ExceptionsOpenSSLVerify::erreurVerifyToString - Erreur inconnue (-1)");
        QTest::newRow("79") << 79
                            << QStringLiteral("X509_V_ERR_INVALID_CA\nUn certificat d'AC n'est pas valide. Soit il "
                                              "n'est pas un CA ou ses extensions n'ont pas les attributs pour cette "
                                              "utilisation");
    }
    void erreurVerifyToString()
    {
        QFETCH(int, resultat);
        QFETCH(QString, texte);
        QCOMPARE(ExceptionsOpenSSLVerify::erreurVerifyToString(resultat), texte);
    }

    void codePourResultat_data()
    {
        QTest::addColumn<int>("resultat");
        QTest::addColumn<int>("code");
        // Each pair is a verify result and the code expected for it; for example, 79
        // (X509_V_ERR_INVALID_CA) gives 608, while 0, -1, 1, 24 and 33 have no specific code and
        // give 0.
        const std::pair<int, int> lignes[] = {
            {2, 602}, {3, 602}, {18, 602}, {20, 602}, {31, 602}, {4, 608}, {9, 608}, {26, 608}, {50, 608},
            {79, 608}, {10, 601}, {12, 607}, {13, 600}, {14, 600}, {32, 600}, {23, 603}, {0, 0}, {-1, 0},
            {1, 0}, {24, 0}, {33, 0},
        };
        // Naming each row after its verify result makes a failing case easy to find in the test
        // output.
        for (const auto& [resultat, code] : lignes)
            QTest::addRow("%d", resultat) << resultat << code;
    }
    void codePourResultat()
    {
        QFETCH(int, resultat);
        QFETCH(int, code);
        QCOMPARE(ExceptionsOpenSSLVerify::codePourResultat(resultat), code);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestExceptionsOpenSSL)
#include "tst_ExceptionsOpenSSL.moc"
