// The HTTP client against a real HTTPS server on loopback: requests, fields,
// redirects, error pages, downloads, the busy object, time-outs and the
// verification of the peer.
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "PkiTest.h"
#include "ServeurHttpsTest.h"

#include "outils/CodeErreur.h"
#include "outils/CurlFactory.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace
{
using Valeurs = CurlFactory::Valeurs;

const Valeurs CHAMPS{{QStringLiteral("a"), QStringLiteral("x y")}, {QStringLiteral("b"), QStringLiteral("é")}};

} // namespace

class TestCurlFactory : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    std::unique_ptr<ServeurHttpsTest> m_serveur;

    // A server with a certificate of the test PKI (the file names without extension).
    static std::unique_ptr<ServeurHttpsTest> demarrer(const QString& certificat, const QString& cle,
                                                      const QHostAddress& adresse = QHostAddress(QHostAddress::LocalHost))
    {
        auto serveur = std::make_unique<ServeurHttpsTest>(PkiTest::chemin(certificat), PkiTest::chemin(cle), adresse);
        return serveur->demarrer() ? std::move(serveur) : nullptr;
    }

    // Trusts the test authority through the system setting, as an installation would.
    void approuverAutorite()
    {
        QFile::copy(PkiTest::chemin(QStringLiteral("ac/racine.crt")),
                    m_dossier->fichier(QStringLiteral("config/autorites.pem")));
        nommerFichierAutorites("autorites.pem");
    }

    // The system setting naming the authority file (no setting when empty).
    void nommerFichierAutorites(const QByteArray& nom)
    {
        m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationSystemQV.ini"),
                                 nom.isEmpty() ? QByteArray() : "[Reseau]\nFichier_Autorites_HTTPS=" + nom + "\n");
        m_dossier->rechargerConfiguration();
    }

    // libcurl's code in a 1200 error, -1 for anything else.
    static int codeCurl(const std::unique_ptr<ExceptionsQuorvane>& e)
    {
        if (!e || e->getCode() != CodeErreur::CURL_ERREUR)
            return -1;
        static const QRegularExpression retour(QStringLiteral("^Retour curl = (\\d+) \\("));
        const QRegularExpressionMatch m = retour.match(e->getParametres()->value(1));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    static QByteArray corps(const QString& reponse)
    {
        return reponse.toUtf8().mid(reponse.toUtf8().indexOf("\r\n\r\n") + 4);
    }

private Q_SLOTS:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        approuverAutorite();
        m_serveur = demarrer(QStringLiteral("serveur/chaine.pem"), QStringLiteral("serveur/serveur.key"));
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
        std::unique_ptr<ExceptionsQuorvane> e = capturerException([&] {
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
            capturerException([&] { curl.requeteGet(m_serveur->url(QStringLiteral("/echo")), {}, {}); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CURL_EN_COURS));
        QCOMPARE(*e->getParametres(), occupe);
        e = capturerException([&] { curl.telechargerAsynchrone(m_serveur->url(QStringLiteral("/echo")), fichier, {}); });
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
            std::unique_ptr<ExceptionsQuorvane> e = capturerException([&] {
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
        QTest::addColumn<QString>("adresse");
        QTest::addColumn<bool>("autoriteApprouvee");
        QTest::newRow("autorite inconnue") << QStringLiteral("utilisateurs/inconnu") << QStringLiteral("127.0.0.1")
                                           << true;
        // The server's certificate names 127.0.0.1 and localhost only.
        QTest::newRow("autre nom d'hote") << QStringLiteral("serveur/serveur") << QStringLiteral("127.0.0.2") << true;
        QTest::newRow("fichier d'autorites non configure") << QStringLiteral("serveur/serveur")
                                                           << QStringLiteral("127.0.0.1") << false;
    }

    // Deliberate deviation: the peer and its host name are verified.
    void pairRefuse()
    {
        QFETCH(QString, certificat);
        QFETCH(QString, adresse);
        QFETCH(bool, autoriteApprouvee);
        if (!autoriteApprouvee)
            nommerFichierAutorites(QByteArray());
        std::unique_ptr<ServeurHttpsTest> serveur =
            demarrer(certificat + QStringLiteral(".crt"), certificat + QStringLiteral(".key"), QHostAddress(adresse));
        QVERIFY(serveur);
        CurlFactory curl;
        QCOMPARE(codeCurl(capturerException([&] { curl.requeteGet(serveur->url(QStringLiteral("/echo")), {}, {}); })),
                 60);
        QCOMPARE(codeCurl(capturerException([&] {
                     curl.telechargerSynchrone(serveur->url(QStringLiteral("/echo")),
                                               m_dossier->fichier(QStringLiteral("x")), {});
                 })),
                 60);
        QCOMPARE(curl.getRetourCurl(), 60);
        QCOMPARE(serveur->nombreConnexions(), 2);
    }

    void fichierAutoritesIllisible()
    {
        nommerFichierAutorites("absent.pem");
        CurlFactory curl;
        QCOMPARE(codeCurl(capturerException([&] { curl.requeteGet(m_serveur->url(QStringLiteral("/echo")), {}, {}); })),
                 int(CURLE_SSL_CACERT_BADFILE));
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
