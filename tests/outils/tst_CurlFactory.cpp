// The HTTP client against a real HTTPS server on loopback: requests, fields,
// redirects, error pages, downloads, the busy object, time-outs, the stall
// limit, abandoning a transfer, the program's stop, HTTP statuses, https only
// and the verification of the peer.
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "PkiTest.h"
#include "ResolutionLente.h"
#include "ServeurHttpsTest.h"
#include "SystemeNiveauSecurite1.h"

#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/CurlFactory.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QSignalSpy>
#include <QScopeGuard>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
using Valeurs = CurlFactory::Valeurs;

// One field has a space and one a non-ASCII letter; the tests expect them encoded as
// "a=x%20y&b=%E9": the space as %20 and é as the single byte %E9.
const Valeurs CHAMPS{{QStringLiteral("a"), QStringLiteral("x y")}, {QStringLiteral("b"), QStringLiteral("é")}};

// A plain-HTTP server on the test's thread that answers every request with
// "clair" and keeps what it received.
class ServeurHttpClair : public QTcpServer
{
public:
    // Counts every accepted connection and appends all bytes received, from every socket, to recu.
    // Once a blank line has arrived it answers 200 with the body "clair" and closes, so
    // httpsSeulement can show that no connection was made and no secret arrived.
    ServeurHttpClair()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                ++connexions;
                // The socket is the context object, so this handler is dropped along with the
                // socket.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    recu += socket->readAll();
                    if (recu.contains("\r\n\r\n")) {
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nclair");
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    // Read by the test after the transfer has ended.
    int connexions = 0;
    QByteArray recu;
};

// A request run on a thread of its own, so that the test's thread stays free
// to serve or to abandon it.
class RequeteEnFond
{
public:
    // `arret`: the thread's own stop, if any.
    RequeteEnFond(CurlFactory& curl, const QString& methode, const QString& url, const Valeurs& champs,
                  CurlFactory::Arret arret = {})
        : m_fil([this, &curl, methode, url, champs, arret] {
            // Installs the stop given, possibly empty, on this thread before the request, so that
            // it governs the transfer this thread prepares.
            CurlFactory::echangerArretCourant(arret);
            // Any exception is captured rather than leaving the std::thread, where an uncaught
            // exception would call std::terminate.
            m_erreur = capturerException([&] { m_reponse = curl.perform(methode, url, {}, champs); });
            // Set last and atomic, so finie() turns true only after m_erreur and m_reponse are
            // written.
            m_finie = true;
        })
    {
    }
    // Joins the thread, so destruction waits for the request to end. Scope guards declared after a
    // RequeteEnFond are destroyed before it, and they abandon the transfer or open the lookup so
    // that this join can return.
    ~RequeteEnFond() { m_fil.join(); }
    bool finie() const { return m_finie; }
    const std::unique_ptr<ExceptionsQuorvane>& erreur() const { return m_erreur; }
    const QString& reponse() const { return m_reponse; }

private:
    std::unique_ptr<ExceptionsQuorvane> m_erreur;
    QString m_reponse;
    std::atomic<bool> m_finie{false};
    // Declared last: members are built in declaration order, so the thread starts only once the
    // fields its lambda writes exist.
    std::thread m_fil;
};

// A client whose name service is the test's slow one: any name stands for
// the loopback address, once the test lets the lookup answer.
class CurlResolutionLente : public CurlFactory
{
public:
    // The ResolutionLente is shared with the test, which opens it or waits for the lookup to
    // start.
    explicit CurlResolutionLente(std::shared_ptr<ResolutionLente> resolution) : m_resolution(std::move(resolution)) {}

protected:
    // Ignores both of its arguments and waits until the test lets the lookup answer. It then
    // returns a single IPv4 loopback address, so any host name in a URL reaches the local HTTPS
    // server.
    ResolutionNom::Resolveur resolveur() const override
    {
        return [resolution = m_resolution](const QByteArray&, const QByteArray&) {
            resolution->attendre();
            // Zero-initialised and then filled as a sockaddr_in; taille records how much of the
            // storage is in use.
            ResolutionNom::Adresse adresse{};
            auto* ipv4 = reinterpret_cast<sockaddr_in*>(&adresse.adresse);
            ipv4->sin_family = AF_INET;
            ipv4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            adresse.taille = sizeof(sockaddr_in);
            return ResolutionNom::Adresses{adresse};
        };
    }

private:
    std::shared_ptr<ResolutionLente> m_resolution;
};

// Writes the system key that delaiBlocageSecondes reads; delaiBlocage shows that only positive
// whole numbers are kept.
void reglerDelaiReseau(int secondes)
{
    ConfigurationQuorvane::setParametre(ClesConfiguration::RESEAU_TIMEOUT, QString::number(secondes),
                                        CONFIGURATION_SYSTEME);
}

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
        // Returns nullptr when the server cannot start, so callers check the result with QVERIFY.
        auto serveur = std::make_unique<ServeurHttpsTest>(PkiTest::chemin(certificat), PkiTest::chemin(cle), adresse);
        return serveur->demarrer() ? std::move(serveur) : nullptr;
    }

    // Trusts the test authority through the system setting, as an installation would.
    void approuverAutorite()
    {
        // Copies the test root certificate into the config folder and names that file in the
        // system setting.
        QFile::copy(PkiTest::chemin(QStringLiteral("ac/racine.crt")),
                    m_dossier->fichier(QStringLiteral("config/autorites.pem")));
        nommerFichierAutorites("autorites.pem");
    }

    // The system setting naming the authority file (no setting when empty).
    void nommerFichierAutorites(const QByteArray& nom)
    {
        // An empty name writes an empty system file. The reload makes the change visible to the
        // reads that follow.
        m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationSystemQV.ini"),
                                 nom.isEmpty() ? QByteArray() : "[Reseau]\nFichier_Autorites_HTTPS=" + nom + "\n");
        m_dossier->rechargerConfiguration();
    }

    // libcurl's code in a 1200 error, -1 for anything else.
    static int codeCurl(const std::unique_ptr<ExceptionsQuorvane>& e)
    {
        // Reads the libcurl code from the second parameter of a CURL_ERREUR, "Retour curl = N (":
        // for example "Retour curl = 60 (..." gives 60. Any other exception, or none at all, gives
        // -1.
        if (!e || e->getCode() != CodeErreur::CURL_ERREUR)
            return -1;
        static const QRegularExpression retour(QStringLiteral("^Retour curl = (\\d+) \\("));
        const QRegularExpressionMatch m = retour.match(e->getParametres()->value(1));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    // Everything after the first blank line, that is the body of the echoed request.
    static QByteArray corps(const QString& reponse)
    {
        return reponse.toUtf8().mid(reponse.toUtf8().indexOf("\r\n\r\n") + 4);
    }

private Q_SLOTS:
    // Each slot starts with a fresh folder, the test root trusted, and an HTTPS server presenting
    // its certificate chain; the slot fails if the server does not start.
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        approuverAutorite();
        m_serveur = demarrer(QStringLiteral("serveur/chaine.pem"), QStringLiteral("serveur/serveur.key"));
        QVERIFY(m_serveur);
    }

    void cleanup()
    {
        // The server goes first, then the folder holding the configuration and the trust file.
        m_serveur.reset();
        m_dossier.reset();
    }

    // /echo returns the request it received as text. A GET puts the fields in the query string and
    // sends accept: application/json and libcurl's User-Agent.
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
        // A POST sends the fields as a form-encoded body. The expected headers come in the order
        // accept, Content-Type, Authorization, X-Jeton, although the list gives X-Jeton first.
        const QString reponse = curl.requetePost(m_serveur->url(QStringLiteral("/echo")), entetes, CHAMPS);
        QVERIFY2(reponse.startsWith(QLatin1String("POST /echo HTTP/1.1\r\n")), qPrintable(reponse));
        QVERIFY(reponse.contains(QLatin1String("\r\naccept: application/json\r\n"
                                               "Content-Type: application/x-www-form-urlencoded\r\n"
                                               "Authorization: Bearer abc\r\n"
                                               "X-Jeton: t1\r\n")));
        QCOMPARE(corps(reponse), QByteArray("a=x%20y&b=%E9"));
    }

    // A URL with no scheme goes out as https: the HTTPS server receives the GET.
    void urlSansSchemaEnHttps()
    {
        CurlFactory curl;
        const QString url = QStringLiteral("localhost:%1/echo").arg(m_serveur->port());
        QVERIFY(curl.requeteGet(url, {}, {}).startsWith(QLatin1String("GET /echo HTTP/1.1")));
    }

    // The server redirects /redirection to /echo?redirige=1, and the echoed request shows the
    // redirect was followed.
    void redirectionSuivie()
    {
        CurlFactory curl;
        const QString reponse = curl.requeteGet(m_serveur->url(QStringLiteral("/redirection")), {}, {});
        QVERIFY2(reponse.startsWith(QLatin1String("GET /echo?redirige=1 HTTP/1.1")), qPrintable(reponse));
    }

    // A 404 does not throw: the request returns its body, and a synchronous download writes that
    // body with return code 0.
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

    // The TCP server accepts but never answers, so the request must end with CURL_TIMEOUT after at
    // least 2.5 s. The three parameters give the method, the libcurl message and a summary listing
    // the URL, header names and field names.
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
        // Neither the field value nor the header value may appear in the trace.
        QVERIFY(!m_dossier->lireTraces().contains("motdepasse"));
        QVERIFY(!m_dossier->lireTraces().contains("Bearer secret"));
    }

    // /lent sends TAILLE_LENT bytes while announcing twice that, then holds until libererLent.
    // While it runs, any other call on the same object throws CURL_EN_COURS with the three fixed
    // parameters. After release, the file holds the 'a' half followed by the 'b' half.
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

        // The spy exists before the release, so a finished signal that comes early is still
        // counted; wait() may then time out with size already at 1.
        QSignalSpy fin(&curl, &QThread::finished);
        m_serveur->libererLent();
        QVERIFY(fin.wait(10000) || fin.size() == 1);
        QCOMPARE(curl.getRetourCurl(), 0);
        QCOMPARE(curl.getTailleRecue(), 2 * ServeurHttpsTest::TAILLE_LENT);
        QFile lu(fichier);
        QVERIFY(lu.open(QIODevice::ReadOnly));
        QCOMPARE(lu.readAll(), QByteArray(ServeurHttpsTest::TAILLE_LENT, 'a') + QByteArray(ServeurHttpsTest::TAILLE_LENT, 'b'));
    }

    // Downloading into a QBuffer replaces its longer previous content entirely and leaves the
    // buffer closed; the custom header reaches the server.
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

    // A target in a folder that does not exist makes both the synchronous and the asynchronous
    // download throw FICHIER_OUVRIR. Both report the same parameters, naming
    // telechargerAsynchrone.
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
        // No connection was made and no thread is left running.
        QCOMPARE(m_serveur->nombreConnexions(), 0);
        QCOMPARE(curl.isRunning(), false);
    }

    // Each row sets up a server that the client must refuse with libcurl code 60, both for a
    // request and for a synchronous download.
    void pairRefuse_data()
    {
        QTest::addColumn<QString>("certificat");
        QTest::addColumn<QString>("cle");
        QTest::addColumn<QString>("adresse");
        QTest::addColumn<bool>("autoriteApprouvee");
        QTest::newRow("autorite inconnue") << QStringLiteral("utilisateurs/inconnu.crt")
                                           << QStringLiteral("utilisateurs/inconnu.key") << QStringLiteral("127.0.0.1")
                                           << true;
        // The server's certificate names 127.0.0.1 and localhost only.
        QTest::newRow("autre nom d'hote") << QStringLiteral("serveur/serveur.crt") << QStringLiteral("serveur/serveur.key")
                                          << QStringLiteral("127.0.0.2") << true;
        QTest::newRow("fichier d'autorites non configure") << QStringLiteral("serveur/serveur.crt")
                                                           << QStringLiteral("serveur/serveur.key")
                                                           << QStringLiteral("127.0.0.1") << false;
        // Below security level 2, which the client sets itself: this program's
        // platform default (1) would accept it.
        QTest::newRow("cle RSA-1024") << QStringLiteral("serveur/faible-chaine.pem") << QStringLiteral("serveur/faible.key")
                                      << QStringLiteral("127.0.0.1") << true;
    }

    // Deliberate deviation: the peer and its host name are verified.
    void pairRefuse()
    {
        QFETCH(QString, certificat);
        QFETCH(QString, cle);
        QFETCH(QString, adresse);
        QFETCH(bool, autoriteApprouvee);
        // Checks the platform's default security level is 1, the premise of the RSA-1024 row.
        QCOMPARE(niveauSecuriteParDefaut(), 1);
        // The fourth row removes the authority-file setting, so the test root is no longer
        // trusted.
        if (!autoriteApprouvee)
            nommerFichierAutorites(QByteArray());
        std::unique_ptr<ServeurHttpsTest> serveur = demarrer(certificat, cle, QHostAddress(adresse));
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
        // Both attempts connected, so the refusal comes while checking the peer, after the
        // connection was made.
        QCOMPARE(serveur->nombreConnexions(), 2);
    }

    // An authority file that is named but absent yields CURLE_SSL_CACERT_BADFILE.
    void fichierAutoritesIllisible()
    {
        nommerFichierAutorites("absent.pem");
        CurlFactory curl;
        QCOMPARE(codeCurl(capturerException([&] { curl.requeteGet(m_serveur->url(QStringLiteral("/echo")), {}, {}); })),
                 int(CURLE_SSL_CACERT_BADFILE));
    }

    // Deliberate deviation: https only, also where a server redirects, so that
    // nothing (a POST body above all) ever goes out in clear.
    void httpsSeulement_data()
    {
        QTest::addColumn<QString>("methode");
        QTest::addColumn<QString>("statutRedirection"); // empty: the URL itself is http
        QTest::newRow("POST redirige par 307 vers http") << QStringLiteral("POST") << QStringLiteral("307 Temporary Redirect");
        QTest::newRow("GET redirige par 302 vers http") << QStringLiteral("GET") << QStringLiteral("302 Found");
        QTest::newRow("POST vers une url http") << QStringLiteral("POST") << QString();
    }
    // The plain-HTTP server listens on this thread. The request either starts from an http URL or
    // is redirected there from the HTTPS server. It must fail with CURLE_UNSUPPORTED_PROTOCOL
    // without ever connecting to the plain server.
    void httpsSeulement()
    {
        QFETCH(QString, methode);
        QFETCH(QString, statutRedirection);
        ServeurHttpClair clair;
        QVERIFY(clair.listen(QHostAddress::LocalHost));
        const QString cible = QStringLiteral("http://127.0.0.1:%1/capture").arg(clair.serverPort());
        QString url = cible;
        if (!statutRedirection.isEmpty()) {
            m_serveur->ajouterReponse(QStringLiteral("/vers-http"), statutRedirection.toLatin1(), "ailleurs",
                                      "Location: " + cible.toLatin1() + "\r\n");
            url = m_serveur->url(QStringLiteral("/vers-http"));
        }
        CurlFactory curl;
        // Run on its own thread, so this thread's event loop, spun by QTRY, can serve
        // ServeurHttpClair if a connection ever came.
        RequeteEnFond requete(curl, methode, url, {{QStringLiteral("motdepasse"), QStringLiteral("s3cr3t")}});
        QTRY_VERIFY_WITH_TIMEOUT(requete.finie(), 20000);
        QCOMPARE(clair.connexions, 0);
        QVERIFY(!clair.recu.contains("s3cr3t"));
        QCOMPARE(codeCurl(requete.erreur()), int(CURLE_UNSUPPORTED_PROTOCOL));
        // One HTTPS request in the redirect rows, none when the URL is http from the start.
        QCOMPARE(m_serveur->nombreRequetes(), statutRedirection.isEmpty() ? 0 : 1);
    }

    // Deliberate deviation: a transfer that moves no byte for "Reseau/Timeout"
    // seconds ends with the time-out code, a request as a download.
    void serveurMuetApresLaPoigneeDeMains()
    {
        // A 2 s stall limit for both transfers below.
        reglerDelaiReseau(2);
        // Declared first: it must outlive a transfer that would not end.
        QBuffer tampon;
        CurlFactory curl;
        QSignalSpy fin(&curl, &QThread::finished);
        QElapsedTimer chrono;
        chrono.start();
        // /muet answers nothing; the download must end with CURLE_OPERATION_TIMEDOUT after at
        // least 2 s, and with no status received the status is 0.
        curl.telechargerAsynchrone(m_serveur->url(QStringLiteral("/muet")), &tampon, {});
        QTRY_COMPARE_WITH_TIMEOUT(fin.size(), 1, 30000);
        QVERIFY(chrono.elapsed() >= 2000);
        QCOMPARE(curl.getRetourCurl(), int(CURLE_OPERATION_TIMEDOUT));
        QCOMPARE(curl.getStatutHttp(), 0);

        const QString url = m_serveur->url(QStringLiteral("/muet"));
        chrono.restart();
        std::unique_ptr<ExceptionsQuorvane> e = capturerException([&] { curl.requeteGet(url, {}, {}); });
        QVERIFY(chrono.elapsed() >= 2000);
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CURL_TIMEOUT));
        // With no headers or fields, the summary keeps its labels with empty lines after them.
        QCOMPARE(*e->getParametres(),
                 (QStringList{QStringLiteral("CurlFactory::perform()"),
                              QStringLiteral("Timeout curl  (Timeout was reached)"),
                              QStringLiteral("url:\n") + url + QStringLiteral(" headers:\n\n body:\n\n")}));
        // Both the download and the request reached the server as requests before it fell silent.
        QCOMPARE(m_serveur->nombreRequetes(), 2);
    }

    // The limit is on silence, not on length: a transfer longer than it whose
    // bytes keep coming completes.
    void transfertPlusLongQueLeDelai()
    {
        // /goutte keeps sending bytes for longer than the 2 s limit, and the transfer still
        // completes with every byte.
        reglerDelaiReseau(2);
        CurlFactory curl;
        const QString fichier = m_dossier->fichier(QStringLiteral("goutte.bin"));
        QElapsedTimer chrono;
        chrono.start();
        curl.telechargerSynchrone(m_serveur->url(QStringLiteral("/goutte")), fichier, {});
        QVERIFY(chrono.elapsed() >= 2000);
        QCOMPARE(curl.getRetourCurl(), 0);
        QFile lu(fichier);
        QVERIFY(lu.open(QIODevice::ReadOnly));
        QCOMPARE(lu.readAll(), QByteArray(ServeurHttpsTest::TAILLE_GOUTTE, 'g'));
    }

    // Absent, non-numeric, negative and zero values all fall back to 60; only the positive 15 is
    // used as given.
    void delaiDeBlocage_data()
    {
        QTest::addColumn<QString>("valeur");
        QTest::addColumn<int>("secondes");
        QTest::newRow("absent") << QString() << 60;
        QTest::newRow("15") << QStringLiteral("15") << 15;
        QTest::newRow("pas un nombre") << QStringLiteral("abc") << 60;
        QTest::newRow("negatif") << QStringLiteral("-5") << 60;
        // Deliberate: 0 would be no limit at all.
        QTest::newRow("zero") << QStringLiteral("0") << 60;
    }
    void delaiDeBlocage()
    {
        QFETCH(QString, valeur);
        QFETCH(int, secondes);
        // The "absent" row's null QString selects deletion of the key rather than writing an empty
        // value.
        if (valeur.isNull())
            ConfigurationQuorvane::deleteParametre(ClesConfiguration::RESEAU_TIMEOUT, CONFIGURATION_SYSTEME);
        else
            ConfigurationQuorvane::setParametre(ClesConfiguration::RESEAU_TIMEOUT, valeur, CONFIGURATION_SYSTEME);
        QCOMPARE(CurlFactory::delaiBlocageSecondes(), secondes);
    }

    // A followed 302 reports the final status, 200, with the target's body.
    void statutHttp_data()
    {
        QTest::addColumn<QString>("chemin");
        QTest::addColumn<int>("statut");
        QTest::addColumn<QByteArray>("corps");
        QTest::newRow("200") << QStringLiteral("/maj.xml") << 200 << QByteArray("<maj/>");
        QTest::newRow("404") << QStringLiteral("/absente") << 404 << QByteArray("page absente");
        QTest::newRow("500") << QStringLiteral("/panne") << 500 << QByteArray("<html>panne</html>");
        QTest::newRow("302 suivie") << QStringLiteral("/vers-maj") << 200 << QByteArray("<maj/>");
    }
    // The body comes back whatever the status; the caller reads the status.
    void statutHttp()
    {
        QFETCH(QString, chemin);
        QFETCH(int, statut);
        QFETCH(QByteArray, corps);
        m_serveur->ajouterFichier(QStringLiteral("/maj.xml"), "<maj/>");
        m_serveur->ajouterReponse(QStringLiteral("/panne"), "500 Internal Server Error", "<html>panne</html>");
        m_serveur->ajouterReponse(QStringLiteral("/vers-maj"), "302 Found", "", "Location: /maj.xml\r\n");
        QBuffer tampon;
        CurlFactory curl;
        QCOMPARE(curl.requeteGet(m_serveur->url(chemin), {}, {}).toUtf8(), corps);
        QCOMPARE(curl.getStatutHttp(), statut);

        // The status goes back to 0 as soon as the asynchronous download starts, then holds the
        // final status once it ends.
        curl.telechargerAsynchrone(m_serveur->url(chemin), &tampon, {});
        QCOMPARE(curl.getStatutHttp(), 0);
        QVERIFY(curl.wait(10000));
        QCOMPARE(curl.getRetourCurl(), 0);
        QCOMPARE(curl.getStatutHttp(), statut);
        QCOMPARE(tampon.data(), corps);
    }

    // A port is taken and freed, so the connection is refused. After a 200, a failed request
    // resets the status to 0.
    void statutSansReponse()
    {
        QTcpServer ferme;
        QVERIFY(ferme.listen(QHostAddress::LocalHost));
        const quint16 port = ferme.serverPort();
        ferme.close();
        CurlFactory curl;
        curl.requeteGet(m_serveur->url(QStringLiteral("/echo")), {}, {});
        QCOMPARE(curl.getStatutHttp(), 200);
        QVERIFY(capturerException(
            [&] { curl.requeteGet(QStringLiteral("https://127.0.0.1:%1/echo").arg(port), {}, {}); }));
        QCOMPARE(curl.getStatutHttp(), 0);
    }

    // abandonner after the first half ends the thread with CURLE_ABORTED_BY_CALLBACK. The 200
    // already received stays, and the buffer holds only the 'a' half. The next transfer on the
    // same object succeeds.
    void abandonDUnTelechargement()
    {
        QBuffer tampon;
        CurlFactory curl;
        QSignalSpy fin(&curl, &QThread::finished);
        curl.telechargerAsynchrone(m_serveur->url(QStringLiteral("/lent")), &tampon, {});
        QTRY_COMPARE(curl.getTailleRecue(), ServeurHttpsTest::TAILLE_LENT);
        curl.abandonner();
        QTRY_COMPARE(fin.size(), 1);
        QCOMPARE(curl.getRetourCurl(), int(CURLE_ABORTED_BY_CALLBACK));
        QCOMPARE(curl.getStatutHttp(), 200);
        QCOMPARE(tampon.data(), QByteArray(ServeurHttpsTest::TAILLE_LENT, 'a'));

        // The next transfer starts afresh.
        curl.telechargerAsynchrone(m_serveur->url(QStringLiteral("/echo")), &tampon, {});
        QVERIFY(curl.wait(10000));
        QCOMPARE(curl.getRetourCurl(), 0);
    }

    // abandonner called on the test's thread ends a request running on another thread, with
    // CURLE_ABORTED_BY_CALLBACK.
    void abandonDUneRequeteParUnAutreFil()
    {
        CurlFactory curl;
        RequeteEnFond requete(curl, QStringLiteral("GET"), m_serveur->url(QStringLiteral("/muet")), {});
        QTRY_COMPARE(m_serveur->nombreRequetes(), 1);
        QVERIFY(!requete.finie());
        curl.abandonner();
        QTRY_VERIFY(requete.finie());
        QCOMPARE(codeCurl(requete.erreur()), int(CURLE_ABORTED_BY_CALLBACK));
    }

    // Deliberate: the abort wakes the transfer's wait for the network instead
    // of landing at libcurl's next progress call, which comes once a second on
    // a transfer idle for more than a moment. The transfer stays idle while a
    // second one receives its drops; three rounds, so that an abort cannot
    // pass by a lucky phase.
    void abandonImmediatSurUnTransfertInactif()
    {
        QBuffer tampon;
        QBuffer gouttes;
        CurlFactory curl;
        CurlFactory temoin;
        for (int tour = 1; tour <= 3; ++tour) {
            QSignalSpy fin(&curl, &QThread::finished);
            curl.telechargerAsynchrone(m_serveur->url(QStringLiteral("/lent")), &tampon, {});
            QTRY_COMPARE(curl.getTailleRecue(), ServeurHttpsTest::TAILLE_LENT);
            // The second client keeps data flowing while the first stays idle, holding only its
            // first half.
            temoin.telechargerAsynchrone(m_serveur->url(QStringLiteral("/goutte")), &gouttes, {});
            QTRY_VERIFY_WITH_TIMEOUT(temoin.getTailleRecue() >= 5, 10000);
            QCOMPARE(curl.getTailleRecue(), ServeurHttpsTest::TAILLE_LENT);
            QElapsedTimer chrono;
            chrono.start();
            curl.abandonner();
            QVERIFY(curl.wait(10000));
            // 400 ms is well below the once-a-second progress call that the abort must not wait
            // for.
            QVERIFY2(chrono.elapsed() < 400, qPrintable(QString::number(chrono.elapsed())));
            QCOMPARE(curl.getRetourCurl(), int(CURLE_ABORTED_BY_CALLBACK));
            QTRY_COMPARE(fin.size(), 1);
            temoin.abandonner();
            QVERIFY(temoin.wait(10000));
        }

        // A request on the caller's thread too.
        RequeteEnFond requete(curl, QStringLiteral("GET"), m_serveur->url(QStringLiteral("/muet")), {});
        // 7 requests: three rounds of /lent plus /goutte make 6, and this /muet request is the
        // seventh.
        QTRY_COMPARE(m_serveur->nombreRequetes(), 7);
        temoin.telechargerAsynchrone(m_serveur->url(QStringLiteral("/goutte")), &gouttes, {});
        QTRY_VERIFY_WITH_TIMEOUT(temoin.getTailleRecue() >= 5, 10000);
        QVERIFY(!requete.finie());
        QElapsedTimer chrono;
        chrono.start();
        curl.abandonner();
        QTRY_VERIFY_WITH_TIMEOUT(requete.finie(), 10000);
        QVERIFY2(chrono.elapsed() < 400, qPrintable(QString::number(chrono.elapsed())));
        QCOMPARE(codeCurl(requete.erreur()), int(CURLE_ABORTED_BY_CALLBACK));
    }

    // A stop of the program reaches every transfer, whatever thread runs it
    // and whichever object drives it, with no owner calling abandonner; the
    // transfers asked afterwards fail before they reach the network, until a
    // test gives the process its transfers back.
    void arretDuProgramme()
    {
        // With an hour's stall limit, only the stop can end these transfers within the bounds
        // checked.
        reglerDelaiReseau(3600);
        // Lifts the process-wide stop even if a check fails, so later tests can still transfer.
        const auto reprendre = qScopeGuard([] { CurlFactory::reprendreTout(); });
        QBuffer tampon;
        CurlFactory telechargement;
        CurlFactory curl;
        telechargement.telechargerAsynchrone(m_serveur->url(QStringLiteral("/muet")), &tampon, {});
        RequeteEnFond requete(curl, QStringLiteral("GET"), m_serveur->url(QStringLiteral("/muet")), {});
        // Should the stop not reach them, the request's thread must still end.
        const auto liberer = qScopeGuard([&] {
            curl.abandonner();
            telechargement.abandonner();
        });
        QTRY_COMPARE(m_serveur->nombreRequetes(), 2);
        QVERIFY(!requete.finie());
        QVERIFY(telechargement.isRunning());

        QElapsedTimer chrono;
        chrono.start();
        // arreterTout is called from a separate thread, showing it does not depend on the caller's
        // thread.
        std::thread([] { CurlFactory::arreterTout(); }).join();
        QVERIFY(CurlFactory::toutArrete());
        QVERIFY(telechargement.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(requete.finie(), 10000);
        // Far below the stall limit (an hour); generous for a busy machine.
        QVERIFY2(chrono.elapsed() < 5000, qPrintable(QString::number(chrono.elapsed())));
        QCOMPARE(telechargement.getRetourCurl(), int(CURLE_ABORTED_BY_CALLBACK));
        QCOMPARE(codeCurl(requete.erreur()), int(CURLE_ABORTED_BY_CALLBACK));

        // While stopped, new transfers fail with CURLE_ABORTED_BY_CALLBACK before reaching the
        // server, so the request count stays at 2.
        chrono.restart();
        std::unique_ptr<ExceptionsQuorvane> e =
            capturerException([&] { curl.requeteGet(m_serveur->url(QStringLiteral("/echo")), {}, {}); });
        QCOMPARE(codeCurl(e), int(CURLE_ABORTED_BY_CALLBACK));
        telechargement.telechargerAsynchrone(m_serveur->url(QStringLiteral("/echo")), &tampon, {});
        QVERIFY(telechargement.wait(10000));
        QCOMPARE(telechargement.getRetourCurl(), int(CURLE_ABORTED_BY_CALLBACK));
        QVERIFY2(chrono.elapsed() < 5000, qPrintable(QString::number(chrono.elapsed())));
        QCOMPARE(m_serveur->nombreRequetes(), 2);

        // After reprendreTout the same object transfers again, and the server sees a third
        // request.
        CurlFactory::reprendreTout();
        QVERIFY(!CurlFactory::toutArrete());
        const QString reponse = curl.requeteGet(m_serveur->url(QStringLiteral("/echo")), {}, {});
        QVERIFY(reponse.startsWith(QLatin1String("GET /echo")));
        QCOMPARE(m_serveur->nombreRequetes(), 3);
    }

    // A thread's own stop (a screen's "Arrêter") ends the transfers that
    // thread prepared, the download it started included, and no other's.
    void arretDuFilCourant()
    {
        reglerDelaiReseau(3600);
        auto arrete = std::make_shared<std::atomic<bool>>(false);
        const CurlFactory::Arret arret = [arrete] { return arrete->load(); };
        QBuffer tampon;
        CurlFactory telechargement;
        CurlFactory curl;
        CurlFactory autre;
        // echangerArretCourant returns the stop it replaces; the download started while arret is
        // installed takes it. Restoring the previous stop must hand back arret, which is
        // non-empty.
        const CurlFactory::Arret precedent = CurlFactory::echangerArretCourant(arret);
        telechargement.telechargerAsynchrone(m_serveur->url(QStringLiteral("/muet")), &tampon, {});
        QVERIFY(CurlFactory::echangerArretCourant(precedent));
        // The request's thread installs the same stop, while temoin runs with none.
        RequeteEnFond requete(curl, QStringLiteral("GET"), m_serveur->url(QStringLiteral("/muet")), {}, arret);
        RequeteEnFond temoin(autre, QStringLiteral("GET"), m_serveur->url(QStringLiteral("/muet")), {});
        const auto liberer = qScopeGuard([&] {
            curl.abandonner();
            autre.abandonner();
            telechargement.abandonner();
        });
        // All three transfers have reached the server before the stop is raised.
        QTRY_COMPARE(m_serveur->nombreRequetes(), 3);

        QElapsedTimer chrono;
        chrono.start();
        *arrete = true;
        QVERIFY(telechargement.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(requete.finie(), 10000);
        // Far below the stall limit (an hour); generous for a busy machine.
        QVERIFY2(chrono.elapsed() < 5000, qPrintable(QString::number(chrono.elapsed())));
        QCOMPARE(telechargement.getRetourCurl(), int(CURLE_ABORTED_BY_CALLBACK));
        QCOMPARE(codeCurl(requete.erreur()), int(CURLE_ABORTED_BY_CALLBACK));
        // The transfer without that stop is still running.
        QVERIFY(!temoin.finie());
    }

    // The host is looked up by the program, bounded by "Reseau/Timeout" and
    // cut by any stop within a second, then handed to libcurl, which looks
    // nothing up. (Mended: libcurl waited for its own lookup whatever its
    // connect time-out or a stop; a 10 s lookup ended a transfer 9.1 s after
    // a stop.)
    void resolutionLente_data()
    {
        QTest::addColumn<QString>("fin");
        QTest::newRow("delai depasse") << QStringLiteral("delai");
        QTest::newRow("abandon") << QStringLiteral("abandon");
        QTest::newRow("arret du fil") << QStringLiteral("fil");
        QTest::newRow("arret du programme") << QStringLiteral("programme");
    }

    // A lookup held by ResolutionLente must end through one of four routes: the stall limit (2 s
    // in the delay row), abandonner, the thread's stop or the program's stop. No connection
    // reaches the server in any route.
    void resolutionLente()
    {
        QFETCH(QString, fin);
        const bool delai = fin == QLatin1String("delai");
        const int delaiSecondes = delai ? 2 : 3600;
        reglerDelaiReseau(delaiSecondes);
        const auto resolution = std::make_shared<ResolutionLente>();
        const auto arrete = std::make_shared<std::atomic<bool>>(false);
        const auto reprendre = qScopeGuard([] { CurlFactory::reprendreTout(); });
        CurlResolutionLente curl(resolution);
        QElapsedTimer chrono;
        chrono.start();
        RequeteEnFond requete(curl, QStringLiteral("GET"), m_serveur->url(QStringLiteral("/echo")), {},
                              [arrete] { return arrete->load(); });
        // Should the lookup hold the request, its thread must still end.
        const auto liberer = qScopeGuard([resolution] { resolution->ouvrir(); });
        // Waits until the lookup has begun, or until the request has already ended, before
        // applying the stop.
        QVERIFY(QTest::qWaitFor([&] { return resolution->commencee() || requete.finie(); }, 10000));
        QElapsedTimer depuisArret;
        if (!delai) {
            depuisArret.start();
            if (fin == QLatin1String("abandon"))
                curl.abandonner();
            else if (fin == QLatin1String("fil"))
                *arrete = true;
            else
                std::thread([] { CurlFactory::arreterTout(); }).join();
        }
        QTRY_VERIFY_WITH_TIMEOUT(requete.finie(), 30000);
        const qint64 duree = chrono.elapsed();
        QCOMPARE(m_serveur->nombreConnexions(), 0);
        if (delai) {
            // The delay row expects CURL_TIMEOUT within 1900 to 7000 ms: 2000 - 100 to 2000 +
            // 5000.
            QCOMPARE(requete.erreur() ? requete.erreur()->getCode() : 0, int(CodeErreur::CURL_TIMEOUT));
            // The bound, then what a machine at load 30 may add.
            QVERIFY2(duree >= delaiSecondes * 1000 - 100 && duree < delaiSecondes * 1000 + 5000,
                     qPrintable(QString::number(duree)));
        } else {
            QCOMPARE(codeCurl(requete.erreur()), int(CURLE_ABORTED_BY_CALLBACK));
            // Within a second, measured from the stop, with what a machine at
            // load 30 may add; far below the minute the lookup would take.
            QVERIFY2(depuisArret.elapsed() < 5000, qPrintable(QString::number(depuisArret.elapsed())));
        }
    }

    // libcurl dials the address the program found, and still checks that the
    // peer's certificate names the host of the URL.
    void adresseDonneeALibcurl_data()
    {
        QTest::addColumn<QString>("hote");
        QTest::addColumn<int>("codeAttendu"); // 0: the answer came
        QTest::newRow("nom du certificat") << QStringLiteral("localhost") << 0;
        QTest::newRow("nom que le systeme ignore") << QStringLiteral("quorvane-http.invalid")
                                                   << int(CURLE_PEER_FAILED_VERIFICATION);
    }

    // The resolver returns loopback for any name. "localhost" matches the certificate and gets an
    // answer, while the .invalid name still connects once and fails verification: the host checked
    // is the URL's, not the address dialled.
    void adresseDonneeALibcurl()
    {
        QFETCH(QString, hote);
        QFETCH(int, codeAttendu);
        const auto resolution = std::make_shared<ResolutionLente>();
        resolution->ouvrir();
        CurlResolutionLente curl(resolution);
        const QString url = QStringLiteral("https://") + hote + QLatin1Char(':') + QString::number(m_serveur->port())
                            + QStringLiteral("/echo");
        QString reponse;
        std::unique_ptr<ExceptionsQuorvane> e = capturerException([&] { reponse = curl.requeteGet(url, {}, {}); });
        QVERIFY(resolution->commencee());
        QCOMPARE(m_serveur->nombreConnexions(), 1);
        QCOMPARE(e ? codeCurl(e) : 0, codeAttendu);
        if (codeAttendu == 0)
            QVERIFY2(reponse.startsWith(QLatin1String("GET /echo")), qPrintable(reponse));
    }

    // Destroying the object in the middle of /lent must return in well under the 60 s stall limit.
    void destructionPendantUnTelechargement()
    {
        QBuffer tampon;
        auto curl = std::make_unique<CurlFactory>();
        curl->telechargerAsynchrone(m_serveur->url(QStringLiteral("/lent")), &tampon, {});
        QTRY_COMPARE(curl->getTailleRecue(), ServeurHttpsTest::TAILLE_LENT);
        QElapsedTimer chrono;
        chrono.start();
        curl.reset();
        // Far below the stall limit (60 s): the transfer was abandoned, not waited for.
        QVERIFY(chrono.elapsed() < 30000);
    }

    // Rows: a request, a synchronous download and a download to an impossible file. The third
    // parameter must hold the URL without its query or fragment, and the request row lists only
    // the field name jeton.
    void urlSansRequeteDansLesErreurs_data()
    {
        QTest::addColumn<int>("appel");
        QTest::addColumn<QString>("attendu");
        const QString base = QStringLiteral("http://127.0.0.1:1/service");
        QTest::newRow("requete") << 0 << QStringLiteral("url:\n") + base + QStringLiteral(" headers:\n\n body:\njeton\n");
        QTest::newRow("telechargement synchrone") << 1 << QStringLiteral("url: ") + base;
        QTest::newRow("fichier impossible") << 2 << QStringLiteral("url: ") + base;
    }
    // Deliberate: a query may carry a token, and error reports reach the trace.
    void urlSansRequeteDansLesErreurs()
    {
        QFETCH(int, appel);
        QFETCH(QString, attendu);
        // The query carries the value j3t0n and a fragment; port 1 on loopback makes the network
        // calls fail.
        const QString url = QStringLiteral("http://127.0.0.1:1/service?jeton=j3t0n&b=1#fin");
        CurlFactory curl;
        std::unique_ptr<ExceptionsQuorvane> e = capturerException([&] {
            if (appel == 0)
                curl.requeteGet(url, {}, {{QStringLiteral("jeton"), QStringLiteral("autre")}});
            else if (appel == 1)
                curl.telechargerSynchrone(url, m_dossier->fichier(QStringLiteral("x")), {});
            else
                curl.telechargerAsynchrone(url, m_dossier->fichier(QStringLiteral("absent/x")), {});
        });
        QVERIFY(e);
        // The URL's place in each report.
        QCOMPARE(e->getParametres()->value(2), attendu);
        // The query's token value must not reach the trace.
        QVERIFY(!m_dossier->lireTraces().contains("j3t0n"));
    }

    // Before any transfer: return code 2, both sizes 0 and status 0.
    void retourInitial()
    {
        CurlFactory curl;
        QCOMPARE(curl.getRetourCurl(), 2);
        QCOMPARE(curl.getTailleRecue(), 0);
        QCOMPARE(curl.getTailleTotale(), 0);
        QCOMPARE(curl.getStatutHttp(), 0);
    }
};

// Builds main on a QCoreApplication; the .moc include is needed for the Q_OBJECT class defined in
// this .cpp.
QTEST_GUILESS_MAIN(TestCurlFactory)
#include "tst_CurlFactory.moc"
