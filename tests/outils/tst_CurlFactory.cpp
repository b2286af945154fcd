// The HTTP client against a real HTTPS server on loopback: requests, fields,
// redirects, error pages, downloads, the busy object, time-outs and the
// verification of the peer.
#include "DossierDonneesTest.h"
#include "ServeurHttpsTest.h"

#include "outils/CodeErreur.h"
#include "outils/CurlFactory.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{
using Valeurs = CurlFactory::Valeurs;

const Valeurs CHAMPS{{QStringLiteral("a"), QStringLiteral("x y")}, {QStringLiteral("b"), QStringLiteral("é")}};

// Runs `code` and hands back the coded exception it throws (null when none).
template <typename F>
std::unique_ptr<ExceptionsQuorvane> exceptionDe(F code)
{
    try {
        code();
    } catch (ExceptionsQuorvane* e) {
        return std::unique_ptr<ExceptionsQuorvane>(e);
    }
    return nullptr;
}
} // namespace

class TestCurlFactory : public QObject
{
    Q_OBJECT

    QTemporaryDir m_pki;
    std::unique_ptr<DossierDonneesTest> m_dossier;
    std::unique_ptr<ServeurHttpsTest> m_serveur;

    QString pki(const QString& nom) const { return m_pki.filePath(nom); }

    bool openssl(const QStringList& arguments)
    {
        QProcess p;
        p.setWorkingDirectory(m_pki.path());
        p.start(QStringLiteral("openssl"), arguments);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            qWarning() << arguments << p.readAllStandardError();
            return false;
        }
        return true;
    }

    // A server certificate for `nom`, signed by the test authority.
    bool certificatServeur(const QString& base, const QString& san)
    {
        QFile extensions(pki(base + QStringLiteral(".ext")));
        if (!extensions.open(QIODevice::WriteOnly))
            return false;
        extensions.write("subjectAltName=" + san.toUtf8() + "\nextendedKeyUsage=serverAuth\n");
        extensions.close();
        return openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                        base + QStringLiteral(".key"), QStringLiteral("-out"), base + QStringLiteral(".csr"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=") + base})
               && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), base + QStringLiteral(".csr"),
                           QStringLiteral("-CA"), QStringLiteral("autorite.pem"), QStringLiteral("-CAkey"),
                           QStringLiteral("autorite.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
                           QStringLiteral("3650"), QStringLiteral("-extfile"), base + QStringLiteral(".ext"),
                           QStringLiteral("-out"), base + QStringLiteral(".pem")});
    }

    std::unique_ptr<ServeurHttpsTest> demarrer(const QString& base)
    {
        auto serveur = std::make_unique<ServeurHttpsTest>(pki(base + QStringLiteral(".pem")),
                                                          pki(base + QStringLiteral(".key")));
        return serveur->demarrer() ? std::move(serveur) : nullptr;
    }

    // Trusts the test authority through the system setting, as an installation would.
    void approuverAutorite()
    {
        QFile::copy(pki(QStringLiteral("autorite.pem")), m_dossier->fichier(QStringLiteral("config/autorites.pem")));
        m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationSystemQV.ini"),
                                 "[Reseau]\nFichier_Autorites_HTTPS=autorites.pem\n");
        m_dossier->rechargerConfiguration();
    }

    static QByteArray corps(const QString& reponse)
    {
        return reponse.toUtf8().mid(reponse.toUtf8().indexOf("\r\n\r\n") + 4);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_pki.isValid());
        QVERIFY(openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                         QStringLiteral("-keyout"), QStringLiteral("autorite.key"), QStringLiteral("-out"),
                         QStringLiteral("autorite.pem"), QStringLiteral("-days"), QStringLiteral("3650"),
                         QStringLiteral("-subj"), QStringLiteral("/CN=Autorite de test Quorvane"),
                         QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                         QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}));
        QVERIFY(certificatServeur(QStringLiteral("localhost"), QStringLiteral("DNS:localhost,IP:127.0.0.1")));
        QVERIFY(certificatServeur(QStringLiteral("autre"), QStringLiteral("DNS:autre.exemple")));
        QVERIFY(openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                         QStringLiteral("-keyout"), QStringLiteral("autosigne.key"), QStringLiteral("-out"),
                         QStringLiteral("autosigne.pem"), QStringLiteral("-days"), QStringLiteral("3650"),
                         QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                         QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")}));
    }

    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        approuverAutorite();
        m_serveur = demarrer(QStringLiteral("localhost"));
        QVERIFY(m_serveur);
    }

    void cleanup()
    {
        m_serveur.reset();
        m_dossier.reset();
    }

    void getAvecChamps()
    {
        CurlFactory curl;
        const QString reponse = curl.requeteGet(m_serveur->url(QStringLiteral("/echo")), {}, CHAMPS);
        QVERIFY2(reponse.startsWith(QLatin1String("GET /echo?a=x%20y&b=%E9 HTTP/1.1\r\n")), qPrintable(reponse));
        QVERIFY(reponse.contains(QLatin1String("\r\naccept: application/json\r\n")));
        QVERIFY(reponse.contains(QLatin1String("\r\nUser-Agent: libcurl\r\n")));
    }

    void postAvecChamps()
    {
        CurlFactory curl;
        const Valeurs entetes{{QStringLiteral("X-Jeton"), QStringLiteral("t1")},
                              {QStringLiteral("Authorization"), QStringLiteral("Bearer abc")}};
        const QString reponse = curl.requetePost(m_serveur->url(QStringLiteral("/echo")), entetes, CHAMPS);
        QVERIFY2(reponse.startsWith(QLatin1String("POST /echo HTTP/1.1\r\n")), qPrintable(reponse));
        QVERIFY(reponse.contains(QLatin1String("\r\naccept: application/json\r\n"
                                               "Content-Type: application/x-www-form-urlencoded\r\n"
                                               "Authorization: Bearer abc\r\n"
                                               "X-Jeton: t1\r\n")));
        QCOMPARE(corps(reponse), QByteArray("a=x%20y&b=%E9"));
    }

    void urlSansSchemaEnHttps()
    {
        CurlFactory curl;
        const QString url = QStringLiteral("localhost:%1/echo").arg(m_serveur->port());
        QVERIFY(curl.requeteGet(url, {}, {}).startsWith(QLatin1String("GET /echo HTTP/1.1")));
    }

    void redirectionSuivie()
    {
        CurlFactory curl;
        const QString reponse = curl.requeteGet(m_serveur->url(QStringLiteral("/redirection")), {}, {});
        QVERIFY2(reponse.startsWith(QLatin1String("GET /echo?redirige=1 HTTP/1.1")), qPrintable(reponse));
    }

    void page404()
    {
        CurlFactory curl;
        QCOMPARE(curl.requeteGet(m_serveur->url(QStringLiteral("/absente")), {}, {}), QStringLiteral("page absente"));
        const QString fichier = m_dossier->fichier(QStringLiteral("absente.html"));
        curl.telechargerSynchrone(m_serveur->url(QStringLiteral("/absente")), fichier, {});
        QCOMPARE(curl.getRetourCurl(), 0);
        QFile lu(fichier);
        QVERIFY(lu.open(QIODevice::ReadOnly));
        QCOMPARE(lu.readAll(), QByteArray("page absente"));
    }

    void serveurMuet()
    {
        QTcpServer muet;
        QVERIFY(muet.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("https://127.0.0.1:%1/service").arg(muet.serverPort());
        CurlFactory curl;
        QElapsedTimer chrono;
        chrono.start();
        std::unique_ptr<ExceptionsQuorvane> e = exceptionDe([&] {
            curl.requeteGet(url, {{QStringLiteral("Authorization"), QStringLiteral("Bearer secret")}},
                            {{QStringLiteral("client_secret"), QStringLiteral("motdepasse")}});
        });
        QVERIFY(e);
        QVERIFY(chrono.elapsed() >= 2500);
        QCOMPARE(e->getCode(), int(CodeErreur::CURL_TIMEOUT));
        // Deliberate: the summary names keys only, never their values.
        QCOMPARE(*e->getParametres(),
                 (QStringList{QStringLiteral("CurlFactory::perform()"),
                              QStringLiteral("Timeout curl  (Timeout was reached)"),
                              QStringLiteral("url:\n") + url
                                  + QStringLiteral(" headers:\nAuthorization\n body:\nclient_secret\n")}));
        QVERIFY(!m_dossier->lireTraces().contains("motdepasse"));
        QVERIFY(!m_dossier->lireTraces().contains("Bearer secret"));
    }

    void telechargementLentEtObjetOccupe()
    {
        CurlFactory curl;
        const QString fichier = m_dossier->fichier(QStringLiteral("lent.bin"));
        curl.telechargerAsynchrone(m_serveur->url(QStringLiteral("/lent")), fichier, {});
        QTRY_COMPARE(curl.getTailleRecue(), ServeurHttpsTest::TAILLE_LENT);
        QCOMPARE(curl.getTailleTotale(), 2 * ServeurHttpsTest::TAILLE_LENT);
        QVERIFY(curl.isRunning());

        const QStringList occupe{QStringLiteral("CurlFactory::init()"), QStringLiteral("QThread::isRunning = true"),
                                 QStringLiteral("Précédent téléchargement toujours en cours")};
        std::unique_ptr<ExceptionsQuorvane> e =
            exceptionDe([&] { curl.requeteGet(m_serveur->url(QStringLiteral("/echo")), {}, {}); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CURL_EN_COURS));
        QCOMPARE(*e->getParametres(), occupe);
        e = exceptionDe([&] { curl.telechargerAsynchrone(m_serveur->url(QStringLiteral("/echo")), fichier, {}); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CURL_EN_COURS));

        QSignalSpy fin(&curl, &QThread::finished);
        m_serveur->libererLent();
        QVERIFY(fin.wait(10000) || fin.size() == 1);
        QCOMPARE(curl.getRetourCurl(), 0);
        QCOMPARE(curl.getTailleRecue(), 2 * ServeurHttpsTest::TAILLE_LENT);
        QFile lu(fichier);
        QVERIFY(lu.open(QIODevice::ReadOnly));
        QCOMPARE(lu.readAll(), QByteArray(ServeurHttpsTest::TAILLE_LENT, 'a') + QByteArray(ServeurHttpsTest::TAILLE_LENT, 'b'));
    }

    void telechargementDansUnTampon()
    {
        m_serveur->ajouterFichier(QStringLiteral("/maj.xml"), "<maj version='2.4.6'/>");
        CurlFactory curl;
        QBuffer tampon;
        tampon.setData("ancien contenu plus long");
        curl.telechargerAsynchrone(m_serveur->url(QStringLiteral("/maj.xml")), &tampon,
                                   {{QStringLiteral("X-Jeton"), QStringLiteral("t2")}});
        QVERIFY(curl.wait(10000));
        QCOMPARE(curl.getRetourCurl(), 0);
        QCOMPARE(tampon.isOpen(), false);
        QCOMPARE(tampon.data(), QByteArray("<maj version='2.4.6'/>"));
        QVERIFY(m_serveur->derniereRequete().startsWith("GET /maj.xml HTTP/1.1\r\n"));
        QVERIFY(m_serveur->derniereRequete().contains("\r\nX-Jeton: t2\r\n"));
    }

    void cibleImpossibleAvantToutReseau()
    {
        CurlFactory curl;
        const QString fichier = m_dossier->fichier(QStringLiteral("absent/maj.xml"));
        const QString url = m_serveur->url(QStringLiteral("/echo"));
        for (bool synchrone : {false, true}) {
            std::unique_ptr<ExceptionsQuorvane> e = exceptionDe([&] {
                if (synchrone)
                    curl.telechargerSynchrone(url, fichier, {});
                else
                    curl.telechargerAsynchrone(url, fichier, {});
            });
            QVERIFY(e);
            QCOMPARE(e->getCode(), int(CodeErreur::FICHIER_OUVRIR));
            QCOMPARE(*e->getParametres(),
                     (QStringList{fichier, QStringLiteral("CurlFactory::telechargerAsynchrone(fichier)"),
                                  QStringLiteral("url: ") + url}));
        }
        QCOMPARE(m_serveur->nombreConnexions(), 0);
        QCOMPARE(curl.isRunning(), false);
    }

    void pairRefuse_data()
    {
        QTest::addColumn<QString>("certificat");
        QTest::addColumn<bool>("autoriteApprouvee");
        QTest::newRow("autorite inconnue") << QStringLiteral("autosigne") << true;
        QTest::newRow("autre nom d'hote") << QStringLiteral("autre") << true;
        QTest::newRow("fichier d'autorites non configure") << QStringLiteral("localhost") << false;
    }

    // Deliberate deviation: the peer and its host name are verified.
    void pairRefuse()
    {
        QFETCH(QString, certificat);
        QFETCH(bool, autoriteApprouvee);
        if (!autoriteApprouvee) {
            m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationSystemQV.ini"), "");
            m_dossier->rechargerConfiguration();
        }
        std::unique_ptr<ServeurHttpsTest> serveur = demarrer(certificat);
        QVERIFY(serveur);
        CurlFactory curl;
        std::unique_ptr<ExceptionsQuorvane> e =
            exceptionDe([&] { curl.requeteGet(serveur->url(QStringLiteral("/echo")), {}, {}); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CURL_ERREUR));
        QVERIFY2(e->getParametres()->at(1).startsWith(QLatin1String("Retour curl = 60 (")),
                 qPrintable(e->getParametres()->at(1)));

        e = exceptionDe([&] {
            curl.telechargerSynchrone(serveur->url(QStringLiteral("/echo")), m_dossier->fichier(QStringLiteral("x")), {});
        });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CURL_ERREUR));
        QCOMPARE(curl.getRetourCurl(), 60);
    }

    void fichierAutoritesIllisible()
    {
        m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationSystemQV.ini"),
                                 "[Reseau]\nFichier_Autorites_HTTPS=absent.pem\n");
        m_dossier->rechargerConfiguration();
        CurlFactory curl;
        std::unique_ptr<ExceptionsQuorvane> e =
            exceptionDe([&] { curl.requeteGet(m_serveur->url(QStringLiteral("/echo")), {}, {}); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CURL_ERREUR));
        QVERIFY2(e->getParametres()->at(1).startsWith(QLatin1String("Retour curl = 77 (")),
                 qPrintable(e->getParametres()->at(1)));
    }

    void retourInitial()
    {
        CurlFactory curl;
        QCOMPARE(curl.getRetourCurl(), 2);
        QCOMPARE(curl.getTailleRecue(), 0);
        QCOMPARE(curl.getTailleTotale(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCurlFactory)
#include "tst_CurlFactory.moc"
