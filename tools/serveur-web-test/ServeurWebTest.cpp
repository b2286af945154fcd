/*
 * Runs the HTTPS test server on its own thread. run() loads the PEM chain and key, listens, and
 * buffers each connection's bytes until lireRequete sees a whole request. It then asks the route
 * with the longest matching prefix for a ReponseWeb and writes it. Routes, the log and the
 * observer share m_verrou, because tests touch them from their own thread while requests arrive.
 * demarrer waits until run() either sets m_pret or returns. A response may be sent whole, cut
 * short, trickled byte by byte, stalled or dropped, as its ReponseWeb fields ask, and each request
 * is logged once.
 */
#include "ServeurWebTest.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMutexLocker>
#include <QPointer>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace
{
// Upper bound of a stall, whatever a route asks: the server always ends.
constexpr int BLOCAGE_MAXIMAL_MS = 60000;

// QSslKey needs the algorithm up front, so the PEM is tried as EC first, then RSA; a null key
// comes back when neither parses, and run() then gives up.
QSslKey lireCle(const QByteArray& pem)
{
    for (const QSsl::KeyAlgorithm algorithme : {QSsl::Ec, QSsl::Rsa}) {
        const QSslKey cle(pem, algorithme, QSsl::Pem);
        if (!cle.isNull())
            return cle;
    }
    return QSslKey();
}

// Any status not listed still gets the generic phrase "Statut", so the status line always has its
// three parts.
QByteArray raison(int statut)
{
    switch (statut) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Statut";
    }
}

// Splits a complete request (headers and the body they announce); false
// while bytes are still missing.
bool lireRequete(QByteArray& tampon, RequeteWeb& requete)
{
    // Nothing is parsed until the blank line that ends the headers has arrived; a partial buffer
    // is kept as it is for the next readyRead.
    const qsizetype finEntetes = tampon.indexOf("\r\n\r\n");
    if (finEntetes < 0)
        return false;
    const QList<QByteArray> lignes = tampon.left(finEntetes).split('\n');
    qsizetype longueur = 0;
    for (qsizetype i = 1; i < lignes.size(); ++i) {
        const QByteArray ligne = lignes.at(i).trimmed();
        const qsizetype deuxPoints = ligne.indexOf(':');
        // A line with no colon, or with the colon first (no name), is skipped rather than
        // rejected.
        if (deuxPoints <= 0)
            continue;
        const QByteArray nom = ligne.left(deuxPoints).trimmed();
        const QByteArray valeur = ligne.mid(deuxPoints + 1).trimmed();
        requete.entetes.append({nom, valeur});
        // The name is matched case-insensitively; with several Content-Length headers the last one
        // wins, and with none the body is 0 bytes.
        if (nom.compare("content-length", Qt::CaseInsensitive) == 0)
            longueur = valeur.toLongLong();
    }
    // Example: headers ending at offset 100 with Content-Length 20 need 124 buffered bytes (100,
    // plus 4 for CRLFCRLF, plus 20).
    if (tampon.size() < finEntetes + 4 + longueur)
        return false;
    // "GET /a/b?x=1 HTTP/1.1" gives methode "GET", chemin "/a/b" and requete "x=1"; value() yields
    // empty parts when the line is short.
    const QList<QByteArray> premiere = lignes.value(0).trimmed().split(' ');
    requete.methode = premiere.value(0);
    QByteArray cible = premiere.value(1);
    const qsizetype interrogation = cible.indexOf('?');
    if (interrogation >= 0) {
        requete.requete = cible.mid(interrogation + 1);
        cible.truncate(interrogation);
    }
    // The path stays percent-encoded here; it is decoded only for the route lookup.
    requete.chemin = QString::fromLatin1(cible);
    requete.corps = tampon.mid(finEntetes + 4, longueur);
    // The whole buffer is cleared, including any bytes past the announced body, since a connection
    // serves one request.
    tampon.clear();
    return true;
}
} // namespace

ServeurWebTest::ServeurWebTest(const QString& certificat, const QString& cle, const QHostAddress& adresse)
    : m_certificat(certificat)
    , m_cle(cle)
    , m_adresse(adresse)
{
}

// quit() ends the exec() loop of run(), and wait() blocks until run() has returned, before the
// members it uses are destroyed.
ServeurWebTest::~ServeurWebTest()
{
    quit();
    wait();
}

void ServeurWebTest::ajouterRoute(const QString& prefixe, std::shared_ptr<RouteWeb> route)
{
    // Guarded because run() looks routes up on the server's thread while a test may still be
    // adding them.
    QMutexLocker verrou(&m_verrou);
    m_routes.insert(prefixe, std::move(route));
}

std::shared_ptr<RouteWeb> ServeurWebTest::routePour(const QString& chemin) const
{
    QMutexLocker verrou(&m_verrou);
    std::shared_ptr<RouteWeb> trouvee;
    qsizetype longueur = -1;
    // The longest matching prefix wins whatever the map order: with "/a/" and "/a/b/" registered,
    // "/a/b/c" goes to "/a/b/". An empty pointer means no route matched.
    for (auto it = m_routes.cbegin(); it != m_routes.cend(); ++it) {
        if (chemin.startsWith(it.key()) && it.key().size() > longueur) {
            trouvee = it.value();
            longueur = it.key().size();
        }
    }
    return trouvee;
}

bool ServeurWebTest::demarrer(quint16 port)
{
    // Set before start(), so run() reads it on the new thread.
    m_portDemande = port;
    start();
    // run() says when it listens, or ends at once on failure.
    while (!m_pret.load() && !wait(10)) {
    }
    // If run() returned early, wait() succeeds with m_pret still false, and false is returned.
    return m_pret.load();
}

QString ServeurWebTest::url(const QString& chemin) const
{
    const QString hote = m_adresse == QHostAddress(QHostAddress::LocalHost) ? QStringLiteral("localhost")
                                                                             : m_adresse.toString();
    return QStringLiteral("https://%1:%2%3").arg(hote).arg(port()).arg(chemin);
}

QList<EntreeJournalWeb> ServeurWebTest::journal() const
{
    QMutexLocker verrou(&m_verrou);
    return m_journal;
}

int ServeurWebTest::nombreRequetes(const QString& chemin) const
{
    QMutexLocker verrou(&m_verrou);
    // Compares with the raw, percent-encoded path of the request line; only exact equality counts,
    // not prefixes.
    return static_cast<int>(std::count_if(m_journal.cbegin(), m_journal.cend(),
                                          [&](const EntreeJournalWeb& e) { return e.chemin == chemin; }));
}

void ServeurWebTest::viderJournal()
{
    QMutexLocker verrou(&m_verrou);
    m_journal.clear();
}

void ServeurWebTest::setObservateur(std::function<void(const EntreeJournalWeb&)> observateur)
{
    QMutexLocker verrou(&m_verrou);
    m_observateur = std::move(observateur);
}

void ServeurWebTest::noter(const EntreeJournalWeb& entree)
{
    // The observer is copied under the lock and called after it is released, so it may call
    // journal() or other locked methods without deadlocking on the mutex.
    std::function<void(const EntreeJournalWeb&)> observateur;
    {
        QMutexLocker verrou(&m_verrou);
        m_journal.append(entree);
        observateur = m_observateur;
    }
    if (observateur)
        observateur(entree);
}

void ServeurWebTest::run()
{
    QFile fichierCertificat(m_certificat);
    QFile fichierCle(m_cle);
    // Any failure here, or to parse the chain or key, or to listen, returns before m_pret is set,
    // which demarrer reports as false.
    if (!fichierCertificat.open(QIODevice::ReadOnly) || !fichierCle.open(QIODevice::ReadOnly))
        return;
    const QList<QSslCertificate> chaine = QSslCertificate::fromDevice(&fichierCertificat, QSsl::Pem);
    const QSslKey cle = lireCle(fichierCle.readAll());
    if (chaine.isEmpty() || cle.isNull())
        return;

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chaine);
    configuration.setPrivateKey(cle);
    // Client certificates are neither requested nor checked.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);

    QSslServer serveur;
    serveur.setSslConfiguration(configuration);
    if (!serveur.listen(m_adresse, m_portDemande))
        return;

    // Each signal drains every pending connection. Each socket gets its own buffer and answered
    // flag, held by shared_ptr in its readyRead lambda for the life of that connection.
    QObject::connect(&serveur, &QSslServer::pendingConnectionAvailable, &serveur, [&]() {
        while (QTcpSocket* brut = serveur.nextPendingConnection()) {
            auto* socket = static_cast<QSslSocket*>(brut);
            auto tampon = std::make_shared<QByteArray>();
            auto repondu = std::make_shared<bool>(false);
            // The socket deletes itself once disconnected, whichever path below closes it.
            QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, tampon, repondu]() {
                tampon->append(socket->readAll());
                RequeteWeb requete;
                // After one answer, later bytes are still appended but never parsed.
                if (*repondu || !lireRequete(*tampon, requete))
                    return;
                *repondu = true;

                // The route is chosen on the decoded path, but the route and the log both get the
                // raw path.
                const std::shared_ptr<RouteWeb> route = routePour(QUrl::fromPercentEncoding(requete.chemin.toLatin1()));
                const ReponseWeb reponse = route ? route->repondre(requete) : ReponseWeb::pageErreur(404);
                EntreeJournalWeb entree;
                entree.methode = requete.methode;
                entree.chemin = requete.chemin;
                entree.requete = requete.requete;
                for (const auto& ligne : requete.entetes)
                    entree.nomsEntetes.append(ligne.first);
                entree.note = reponse.note;
                // Logged with its note but no status or byte count, then the socket is reset
                // without writing anything.
                if (reponse.sansReponse) {
                    noter(entree);
                    socket->abort();
                    return;
                }

                // Content-Length always announces the full body, even when less is sent, so the
                // client sees a truncated transfer.
                QByteArray entetes = "HTTP/1.1 " + QByteArray::number(reponse.statut) + ' ' + raison(reponse.statut)
                                     + "\r\nContent-Length: " + QByteArray::number(reponse.corps.size())
                                     + "\r\nConnection: close\r\n";
                for (const auto& ligne : reponse.entetes)
                    entetes += ligne.first + ": " + ligne.second + "\r\n";
                // A negative octetsAvantCoupure sends everything; otherwise it is capped at the
                // body size. A 1000-byte body with 200 writes 200 bytes, logged with complet
                // false.
                const qint64 envoyes = reponse.octetsAvantCoupure >= 0
                                           ? std::min<qint64>(reponse.octetsAvantCoupure, reponse.corps.size())
                                           : reponse.corps.size();
                socket->write(entetes + "\r\n" + reponse.corps.left(envoyes));

                entree.statut = reponse.statut;
                entree.octets = envoyes;
                entree.complet = envoyes == reponse.corps.size();
                noter(entree);

                // Trickle: the rest goes out one byte per goutteAGoutteMs tick, then the socket
                // disconnects; the deadline caps the trickle at BLOCAGE_MAXIMAL_MS and drops
                // whatever remains.
                if (reponse.octetsAvantCoupure >= 0 && reponse.goutteAGoutteMs > 0 && envoyes < reponse.corps.size()) {
                    const QPointer<QSslSocket> garde(socket);
                    auto goutte = new QTimer(socket);
                    auto reste = std::make_shared<QByteArray>(reponse.corps.mid(envoyes));
                    auto fin = std::make_shared<QDeadlineTimer>(BLOCAGE_MAXIMAL_MS);
                    QObject::connect(goutte, &QTimer::timeout, socket, [garde, goutte, reste, fin]() {
                        if (!garde)
                            return;
                        if (reste->isEmpty() || fin->hasExpired()) {
                            goutte->stop();
                            garde->disconnectFromHost();
                            return;
                        }
                        garde->write(reste->left(1));
                        reste->remove(0, 1);
                    });
                    goutte->start(reponse.goutteAGoutteMs);
                    return;
                }
                // Only applies when octetsAvantCoupure is set. blocageMs is capped, so a route
                // asking for 120000 ms is still aborted after 60000 ms.
                if (reponse.octetsAvantCoupure >= 0 && reponse.blocageMs > 0) {
                    // Silent until the bound, then gone: the client's own
                    // limit is expected to end the transfer first.
                    const QPointer<QSslSocket> garde(socket);
                    QTimer::singleShot(std::min(reponse.blocageMs, BLOCAGE_MAXIMAL_MS), socket, [garde]() {
                        if (garde)
                            garde->abort();
                    });
                    return;
                }
                // Otherwise a graceful close, sent after the written bytes are flushed, as the
                // Connection: close header announces.
                socket->disconnectFromHost();
            });
        }
    });

    // The port is stored before m_pret, so demarrer reads the real port (the system's choice when
    // 0 was asked) once it sees m_pret.
    m_port.store(serveur.serverPort());
    m_pret.store(true);
    exec();
}
