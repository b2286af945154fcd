/*
 * Runs an HTTPS server on its own QThread. run() loads the PEM chain and key, listens on a port
 * the system picks, publishes the port and its readiness through atomics, then serves until
 * quit(). Each connection buffers bytes until the headers and a Content-Length body are complete,
 * records the request under m_verrou, then answers by route. Registered answers are shared with
 * the test's thread under the same mutex. The state of the /lent route stays on the server thread,
 * and other threads reach it only through m_contexte and a queued call.
 */
#include "ServeurHttpsTest.h"

#include <QFile>
#include <QHostAddress>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTimer>

#include <memory>

namespace
{
// Builds a whole reply that closes the connection: reponse("200 OK", "abc") gives "HTTP/1.1 200
// OK", "Content-Length: 3", "Connection: close", a blank line, then "abc".
QByteArray reponse(const QByteArray& statut, const QByteArray& corps, const QByteArray& entetes = {})
{
    return "HTTP/1.1 " + statut + "\r\nContent-Length: " + QByteArray::number(corps.size())
           + "\r\nConnection: close\r\n" + entetes + "\r\n" + corps;
}

QSslKey lireCle(const QByteArray& pem)
{
    // Tries the PEM as an EC key, then as RSA; a null result means neither parsed, and run() then
    // gives up.
    for (const QSsl::KeyAlgorithm algorithme : {QSsl::Ec, QSsl::Rsa}) {
        const QSslKey cle(pem, algorithme, QSsl::Pem);
        if (!cle.isNull())
            return cle;
    }
    return QSslKey();
}
} // namespace

ServeurHttpsTest::ServeurHttpsTest(const QString& certificat, const QString& cle, const QHostAddress& adresse)
    : m_certificat(certificat)
    , m_cle(cle)
    , m_adresse(adresse)
{
}

ServeurHttpsTest::~ServeurHttpsTest()
{
    // quit() ends the event loop in run(), and wait() blocks until the thread is done, so run() no
    // longer touches members once they are destroyed.
    quit();
    wait();
}

bool ServeurHttpsTest::demarrer()
{
    start();
    // run() reports through m_pret once it listens, or ends at once on failure.
    while (!m_pret.load() && !isFinished())
        QThread::msleep(1);
    // Read once more after the loop: false when run() returned early without listening, which is
    // what ends the loop through isFinished().
    return m_pret.load();
}

QString ServeurHttpsTest::url(const QString& chemin) const
{
    const QString hote = m_adresse == QHostAddress(QHostAddress::LocalHost) ? QStringLiteral("localhost")
                                                                             : m_adresse.toString();
    return QStringLiteral("https://%1:%2%3").arg(hote).arg(port()).arg(chemin);
}

void ServeurHttpsTest::ajouterFichier(const QString& chemin, const QByteArray& contenu)
{
    ajouterReponse(chemin, "200 OK", contenu);
}

void ServeurHttpsTest::ajouterReponse(const QString& chemin, const QByteArray& statut, const QByteArray& corps,
                                      const QByteArray& entetes)
{
    QMutexLocker verrou(&m_verrou);
    // insert replaces an earlier answer for the same path; requests are matched with their query
    // string removed.
    m_reponses.insert(chemin, Reponse{statut, entetes, corps});
}

QByteArray ServeurHttpsTest::derniereRequete() const
{
    QMutexLocker verrou(&m_verrou);
    return m_derniereRequete;
}

void ServeurHttpsTest::libererLent()
{
    // Null before run() reaches its event loop and after it ends; the call then does nothing and
    // m_libere stays false.
    if (!m_contexte)
        return;
    // Queued to an object that lives on the server thread, so m_libere and m_enAttente are only
    // ever touched there.
    QMetaObject::invokeMethod(
        m_contexte,
        [this]() {
            // Set first, so /lent requests that arrive later get both halves at once.
            m_libere = true;
            const QByteArray suite(TAILLE_LENT, 'b');
            // The QPointer is null for sockets already deleted after their client disconnected.
            for (const QPointer<QSslSocket>& socket : std::as_const(m_enAttente)) {
                if (socket) {
                    socket->write(suite);
                    socket->disconnectFromHost();
                }
            }
            m_enAttente.clear();
        },
        Qt::QueuedConnection);
}

void ServeurHttpsTest::run()
{
    QFile fichierCertificat(m_certificat);
    QFile fichierCle(m_cle);
    // Every early return comes before m_pret is set, so demarrer() sees the thread finish and
    // returns false.
    if (!fichierCertificat.open(QIODevice::ReadOnly) || !fichierCle.open(QIODevice::ReadOnly))
        return;
    const QList<QSslCertificate> chaine = QSslCertificate::fromDevice(&fichierCertificat, QSsl::Pem);
    const QSslKey cle = lireCle(fichierCle.readAll());
    if (chaine.isEmpty() || cle.isNull())
        return;

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chaine);
    configuration.setPrivateKey(cle);
    // Clients are not asked for a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);

    QSslServer serveur;
    serveur.setSslConfiguration(configuration);
    // Port 0 lets the system choose a free port, read back below before readiness is published.
    if (!serveur.listen(m_adresse, 0))
        return;

    QObject contexte;
    // A stack object that gives libererLent a target on this thread; cleared once exec() returns.
    m_contexte = &contexte;

    QObject::connect(&serveur, &QSslServer::pendingConnectionAvailable, &serveur, [&]() {
        while (QTcpSocket* brut = serveur.nextPendingConnection()) {
            auto* socket = static_cast<QSslSocket*>(brut);
            // One buffer per connection, kept alive by the readyRead lambda, so bytes pile up
            // across partial reads.
            auto tampon = std::make_shared<QByteArray>();
            QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, tampon]() {
                tampon->append(socket->readAll());
                const qsizetype finEntetes = tampon->indexOf("\r\n\r\n");
                if (finEntetes < 0)
                    return;
                qsizetype longueur = 0;
                // Header names are matched without regard to case. 15 is the length of
                // "content-length:", so "Content-Length: 42\r" gives 42 once trimmed. Without that
                // header the body length stays 0.
                const QList<QByteArray> lignes = tampon->left(finEntetes).split('\n');
                for (const QByteArray& ligne : lignes) {
                    if (ligne.toLower().startsWith("content-length:"))
                        longueur = ligne.mid(15).trimmed().toLongLong();
                }
                // Waits for the whole body. With the headers ending at 100 and a length of 10, 114
                // bytes are needed: the 4 are the blank line's CRLF CRLF.
                if (tampon->size() < finEntetes + 4 + longueur)
                    return;
                const QByteArray requete = tampon->left(finEntetes + 4 + longueur);
                // Anything past the first request is discarded, so one request per connection is
                // answered.
                tampon->clear();
                {
                    QMutexLocker verrou(&m_verrou);
                    m_derniereRequete = requete;
                }
                m_requetes.fetch_add(1);
                // The target is the request line's second space-separated field: "GET /echo?x=1
                // HTTP/1.1" gives "/echo?x=1", then "/echo". A missing field gives an empty path.
                QByteArray cible = requete.left(requete.indexOf('\r')).split(' ').value(1);
                if (cible.contains('?'))
                    cible.truncate(cible.indexOf('?'));
                const QString chemin = QString::fromLatin1(cible);
                Reponse enregistree;
                bool enregistreeConnue = false;
                {
                    QMutexLocker verrou(&m_verrou);
                    // Copied under the lock, so the route choice below runs without holding it.
                    enregistreeConnue = m_reponses.contains(chemin);
                    enregistree = m_reponses.value(chemin);
                }
                // Built-in routes are tested first, so registering one of their paths has no
                // effect.
                if (chemin == QLatin1String("/echo")) {
                    socket->write(reponse("200 OK", requete));
                } else if (chemin == QLatin1String("/redirection")) {
                    socket->write(reponse("302 Found", "ailleurs", "Location: /echo?redirige=1\r\n"));
                } else if (chemin == QLatin1String("/lent")) {
                    // Announces 2 × 4096 = 8192 bytes but sends only the first 4096, so the client
                    // keeps waiting for the rest.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(2 * TAILLE_LENT)
                                  + "\r\nConnection: close\r\n\r\n" + QByteArray(TAILLE_LENT, 'a'));
                    // Until libererLent has run, the socket is parked open and nothing more is
                    // written.
                    if (!m_libere) {
                        m_enAttente.append(socket);
                        return;
                    }
                    socket->write(QByteArray(TAILLE_LENT, 'b'));
                } else if (chemin == QLatin1String("/muet")) {
                    // Leaves the connection open with nothing written.
                    return;
                } else if (chemin == QLatin1String("/goutte")) {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(TAILLE_GOUTTE)
                                  + "\r\nConnection: close\r\n\r\n");
                    // The timer is a child of the socket and is deleted with it. After 12 ticks of
                    // 250 ms, about 3 s, the whole body has gone out and the server closes.
                    auto* minuterie = new QTimer(socket);
                    auto envoyes = std::make_shared<int>(0);
                    QObject::connect(minuterie, &QTimer::timeout, socket, [socket, minuterie, envoyes]() {
                        socket->write("g");
                        if (++*envoyes == TAILLE_GOUTTE) {
                            minuterie->stop();
                            socket->disconnectFromHost();
                        }
                    });
                    minuterie->start(INTERVALLE_GOUTTE_MS);
                    return;
                } else if (enregistreeConnue) {
                    socket->write(reponse(enregistree.statut, enregistree.corps, enregistree.entetes));
                } else {
                    socket->write(reponse("404 Not Found", "page absente"));
                }
                // Each fully answered route closes after writing, as its Connection: close header
                // says.
                socket->disconnectFromHost();
            });
        }
    });
    // Counts TCP connections, also those whose handshake fails.
    QObject::connect(&serveur, &QSslServer::startedEncryptionHandshake, &serveur,
                     [this](QSslSocket*) { m_connexions.fetch_add(1); });

    // The port is stored before m_pret, so a thread that sees readiness also sees the port.
    m_port.store(serveur.serverPort());
    m_pret.store(true);
    exec();
    // exec() has returned; the context object and the server are about to go out of scope, so the
    // pointer and the parked sockets are dropped.
    m_contexte = nullptr;
    m_enAttente.clear();
}
