/*
 * A TLS server that stands in for the operator in tests. demarrer builds an OpenSSL context and a
 * listening IPv4 socket, then starts an accept thread that gives every connection its own thread
 * running servir. servir does the handshake and hands over to dialoguer, which reads frames, logs
 * each one with the sizes of the TLS records it came in, and gets a reply from reponsePour: a
 * queued programmed reply first, otherwise the role registered for the type, then the server-wide
 * fault. Roles, reply queues, the log, the counters and the connection list are shared under
 * m_mutex, and the m_relais and m_journalModifie condition variables wake the threads waiting on
 * them. arreter joins every thread and is also run by the destructor.
 */
#include "ServeurOperateurTest.h"

#include "exchange/Echange.h"
#include "outils/ExceptionsQuorvane.h"

#include <QtEndian>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// Drains the calling thread's OpenSSL error queue into one text, joined by "; ", and returns an
// empty string when the queue is empty. demarrer clears the queue first, so the text covers only
// the step that failed.
QString erreursOpenSSL()
{
    QStringList textes;
    // ERR_get_error returns 0 once the queue is empty, which ends the loop.
    while (unsigned long e = ERR_get_error()) {
        char tampon[256];
        ERR_error_string_n(e, tampon, sizeof tampon);
        textes << QString::fromLatin1(tampon);
    }
    return textes.join(QLatin1String("; "));
}

// Threads of the server write to sockets that a client may already have closed;
// the signal that would bring stays blocked on them.
void bloquerSigpipe()
{
    sigset_t ensemble;
    sigemptyset(&ensemble);
    sigaddset(&ensemble, SIGPIPE);
    // pthread_sigmask only changes the calling thread's mask, so the accept thread and each
    // connection thread call this themselves.
    pthread_sigmask(SIG_BLOCK, &ensemble, nullptr);
}

// Sets both timeouts so that a blocked SSL_read or SSL_write on this socket fails after `secondes`
// instead of hanging. A value of 0 means no timeout for these options.
void appliquerDelai(int socket, int secondes)
{
    timeval delai{secondes, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &delai, sizeof delai);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &delai, sizeof delai);
}

// SSL_write may take only part of the buffer, so the loop resumes at the offset already written.
// Any result of 0 or less (peer gone, timeout, error) returns false at once, and an empty array
// returns true without a call.
bool ecrireTout(SSL* ssl, const QByteArray& octets)
{
    int ecrits = 0;
    while (ecrits < octets.size()) {
        const int r = SSL_write(ssl, octets.constData() + ecrits, int(octets.size()) - ecrits);
        if (r <= 0)
            return false;
        ecrits += r;
    }
    return true;
}

}  // namespace

ServeurOperateurTest::ServeurOperateurTest(const ConfigurationServeurTest& configuration)
    : m_configuration(configuration)
{
}

ServeurOperateurTest::~ServeurOperateurTest()
{
    arreter();
}

bool ServeurOperateurTest::demarrer(quint16 port)
{
    // A second call while running changes nothing, and the port stays the one chosen first.
    if (m_actif)
        return true;
    // Records the reason under the mutex, frees the context and closes the listening socket so
    // that a later demarrer starts from nothing, and returns false so that each failing step reads
    // `return echec(...)`.
    auto echec = [this](const QString& texte) {
        std::lock_guard verrou(m_mutex);
        m_erreur = texte;
        if (m_contexte) {
            SSL_CTX_free(m_contexte);
            m_contexte = nullptr;
        }
        if (m_ecoute >= 0) {
            ::close(m_ecoute);
            m_ecoute = -1;
        }
        return false;
    };

    // Leftover errors from earlier calls on this thread would otherwise appear in the failure
    // text.
    ERR_clear_error();
    m_contexte = SSL_CTX_new(TLS_server_method());
    if (!m_contexte)
        return echec(QStringLiteral("SSL_CTX_new: ") + erreursOpenSSL());
    SSL_CTX_set_min_proto_version(m_contexte, TLS1_2_VERSION);
    // Clients drop the channel without a close alert: that is an ordinary end.
    SSL_CTX_set_options(m_contexte, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Clients send a frame as many small records: take what the socket holds
    // in one call rather than two calls per record. SSL_pending still counts
    // within the current record, so the log's record sizes stay exact.
    SSL_CTX_set_read_ahead(m_contexte, 1);
    if (SSL_CTX_use_certificate_chain_file(m_contexte, m_configuration.certificat.toLocal8Bit().constData()) != 1)
        return echec(QStringLiteral("certificat %1: %2").arg(m_configuration.certificat, erreursOpenSSL()));
    if (SSL_CTX_use_PrivateKey_file(m_contexte, m_configuration.cle.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_check_private_key(m_contexte) != 1)
        return echec(QStringLiteral("cle %1: %2").arg(m_configuration.cle, erreursOpenSSL()));
    // With a CA file, the server asks for a client certificate and verifies it, and it refuses a
    // client without one only when exigerCertificatClient is set. Requiring a certificate with no
    // CA file is rejected because nothing could verify it.
    if (!m_configuration.autoritesClients.isEmpty()) {
        const QByteArray chemin = m_configuration.autoritesClients.toLocal8Bit();
        if (SSL_CTX_load_verify_locations(m_contexte, chemin.constData(), nullptr) != 1)
            return echec(QStringLiteral("autorites clients %1: %2").arg(m_configuration.autoritesClients, erreursOpenSSL()));
        // These names are the CAs listed to the client when the server asks for its certificate.
        SSL_CTX_set_client_CA_list(m_contexte, SSL_load_client_CA_file(chemin.constData()));
        SSL_CTX_set_verify(m_contexte,
                           SSL_VERIFY_PEER | (m_configuration.exigerCertificatClient ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0),
                           nullptr);
    } else if (m_configuration.exigerCertificatClient) {
        return echec(QStringLiteral("exigerCertificatClient sans autoritesClients"));
    }

    m_ecoute = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_ecoute < 0)
        return echec(QStringLiteral("socket: %1").arg(qt_error_string(errno)));
    const int un = 1;
    // Lets a test bind again a port that a previous run left in TIME_WAIT.
    setsockopt(m_ecoute, SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons(port);
    // hote must be dotted IPv4 text: a host name fails inet_pton and demarrer returns false.
    if (inet_pton(AF_INET, m_configuration.hote.toLatin1().constData(), &adresse.sin_addr) != 1)
        return echec(QStringLiteral("adresse IPv4 invalide: %1").arg(m_configuration.hote));
    if (::bind(m_ecoute, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0)
        return echec(QStringLiteral("bind %1:%2: %3").arg(m_configuration.hote).arg(port).arg(qt_error_string(errno)));
    if (::listen(m_ecoute, 16) != 0)
        return echec(QStringLiteral("listen: %1").arg(qt_error_string(errno)));
    // Port 0 asks the kernel for a free port, and getsockname reads back the one it chose, which
    // port() and adresse() then report.
    socklen_t longueur = sizeof adresse;
    getsockname(m_ecoute, reinterpret_cast<sockaddr*>(&adresse), &longueur);
    m_port = ntohs(adresse.sin_port);

    {
        std::lock_guard verrou(m_mutex);
        m_erreur.clear();
    }
    // Set before the thread starts because boucleAcceptation runs only while it is true.
    m_actif = true;
    m_filAcceptation = std::thread(&ServeurOperateurTest::boucleAcceptation, this);
    return true;
}

void ServeurOperateurTest::arreter()
{
    // exchange lets only one caller do the shutdown, so the destructor after an explicit arreter
    // returns here. The accept loop notices within one 50 ms poll.
    if (!m_actif.exchange(false))
        return;
    m_filAcceptation.join();
    ::close(m_ecoute);
    m_ecoute = -1;
    QList<std::shared_ptr<Connexion>> connexions;
    {
        std::lock_guard verrou(m_mutex);
        for (const auto& connexion : m_connexions) {
            // shutdown wakes connection threads blocked in a read or write. Each thread closes its
            // own socket in fermerSocket under the same mutex, so a socket number is never used
            // after close here.
            if (connexion->socket >= 0)
                ::shutdown(connexion->socket, SHUT_RDWR);
        }
        // Joined outside the mutex: servir takes m_mutex before it ends, so joining under the lock
        // would never return.
        connexions.swap(m_connexions);
    }
    for (const auto& connexion : connexions)
        connexion->fil.join();
    SSL_CTX_free(m_contexte);
    m_contexte = nullptr;
}

bool ServeurOperateurTest::estDemarre() const
{
    return m_actif;
}

QString ServeurOperateurTest::erreur() const
{
    std::lock_guard verrou(m_mutex);
    return m_erreur;
}

quint16 ServeurOperateurTest::port() const
{
    return m_port;
}

QString ServeurOperateurTest::adresse() const
{
    return QStringLiteral("%1:%2").arg(m_configuration.hote).arg(m_port);
}

// Maps every type the role lists to it. A later role for the same type replaces the earlier one,
// and one role may stand under several types.
void ServeurOperateurTest::ajouterRole(std::shared_ptr<RoleOperateur> role)
{
    std::lock_guard verrou(m_mutex);
    for (qint32 type : role->typesTraites())
        m_roles.insert(type, role);
}

// One FIFO queue per request type: each request of that type takes the head, and an empty queue
// leaves the answer to the role.
void ServeurOperateurTest::programmerReponse(qint32 typeRequete, const ReponseProgrammee& reponse)
{
    std::lock_guard verrou(m_mutex);
    m_reponses[typeRequete].enqueue(reponse);
}

int ServeurOperateurTest::reponsesEnAttente(qint32 typeRequete) const
{
    std::lock_guard verrou(m_mutex);
    return int(m_reponses.value(typeRequete).size());
}

void ServeurOperateurTest::setPanneReponses(PanneOperateur panne)
{
    std::lock_guard verrou(m_mutex);
    m_panne = panne;
}

void ServeurOperateurTest::setRelaisFermantApresReponse(qint32 typeRequete)
{
    std::lock_guard verrou(m_mutex);
    m_typeRelais = typeRequete;
}

// Marks the relay connections that were answered and are not yet closed or marked, wakes their
// threads, and waits up to delaiMs for all of them to close. It returns how many were marked, not
// how many closed in time: with two held and one closed by the deadline, it returns 2.
int ServeurOperateurTest::fermerConnexionsRepondues(int delaiMs)
{
    std::unique_lock verrou(m_mutex);
    QList<std::shared_ptr<Connexion>> aFermer;
    for (const std::shared_ptr<Connexion>& connexion : std::as_const(m_connexions)) {
        if (connexion->repondue && !connexion->fermee && !connexion->aFermer) {
            connexion->aFermer = true;
            aFermer << connexion;
        }
    }
    m_relais.notify_all();
    // The predicate runs under m_mutex, the same lock under which fermerCommeUnRelais sets fermee
    // before notifying.
    m_relais.wait_for(verrou, std::chrono::milliseconds(delaiMs), [&aFermer] {
        return std::all_of(aFermer.cbegin(), aFermer.cend(),
                           [](const std::shared_ptr<Connexion>& connexion) { return connexion->fermee; });
    });
    return int(aFermer.size());
}

QList<TrameJournalisee> ServeurOperateurTest::journal() const
{
    std::lock_guard verrou(m_mutex);
    return m_journal;
}

QList<qint32> ServeurOperateurTest::typesRecus() const
{
    std::lock_guard verrou(m_mutex);
    QList<qint32> types;
    for (const auto& trame : m_journal)
        types << trame.type;
    return types;
}

// True as soon as the log holds at least `nombre` frames, false at the deadline. Only frames kept
// under conserverJournal count.
bool ServeurOperateurTest::attendreJournal(int nombre, int delaiMs) const
{
    std::unique_lock verrou(m_mutex);
    return m_journalModifie.wait_for(verrou, std::chrono::milliseconds(delaiMs),
                                     [&] { return m_journal.size() >= nombre; });
}

void ServeurOperateurTest::viderJournal()
{
    std::lock_guard verrou(m_mutex);
    m_journal.clear();
    // rang numbering starts again at 1 after a clear.
    m_tramesRecues = 0;
}

void ServeurOperateurTest::setObservateur(std::function<void(const TrameJournalisee&)> observateur)
{
    std::lock_guard verrou(m_mutex);
    m_observateur = std::move(observateur);
}

int ServeurOperateurTest::connexionsAcceptees() const
{
    std::lock_guard verrou(m_mutex);
    return m_connexionsAcceptees;
}

int ServeurOperateurTest::poigneesDeMainReussies() const
{
    std::lock_guard verrou(m_mutex);
    return m_poigneesDeMain;
}

int ServeurOperateurTest::connexionsTerminees() const
{
    std::lock_guard verrou(m_mutex);
    return m_connexionsTerminees;
}

// Binds loopback port 0 to get a port chosen by the kernel, then closes it, so nothing listens
// there when it returns. Returns 0 if binding fails.
quint16 ServeurOperateurTest::portFerme()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t longueur = sizeof adresse;
    quint16 port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0
        && getsockname(s, reinterpret_cast<sockaddr*>(&adresse), &longueur) == 0)
        port = ntohs(adresse.sin_port);
    ::close(s);
    return port;
}

void ServeurOperateurTest::boucleAcceptation()
{
    bloquerSigpipe();
    while (m_actif) {
        pollfd attente{m_ecoute, POLLIN, 0};
        // The 50 ms timeout lets the loop see a stop and reap finished connection threads even
        // when no client arrives.
        if (::poll(&attente, 1, 50) <= 0) {
            nettoyerConnexionsFinies();
            continue;
        }
        const int socket = ::accept4(m_ecoute, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        appliquerDelai(socket, m_configuration.delaiLectureSecondes);
        // A reply goes out as soon as it is written: held back behind the
        // session tickets the handshake has just sent, it would wait for the
        // client's delayed acknowledgement (40 ms) at every first request.
        const int sansDelai = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &sansDelai, sizeof sansDelai);
        auto connexion = std::make_shared<Connexion>();
        connexion->socket = socket;
        {
            std::lock_guard verrou(m_mutex);
            // Numbers start at 1 and are given under the mutex, so each connection gets a distinct
            // one equal to the count accepted so far.
            connexion->numero = ++m_connexionsAcceptees;
            m_connexions.append(connexion);
        }
        // The thread gets a raw pointer; the shared_ptr in m_connexions keeps the Connexion alive
        // until the thread is joined in nettoyerConnexionsFinies or arreter.
        connexion->fil = std::thread(&ServeurOperateurTest::servir, this, connexion.get());
    }
}

// Removes the connections whose thread set finie and joins those threads outside the mutex. finie
// is the last step of servir, so each join returns quickly.
void ServeurOperateurTest::nettoyerConnexionsFinies()
{
    QList<std::shared_ptr<Connexion>> finies;
    {
        std::lock_guard verrou(m_mutex);
        for (auto it = m_connexions.begin(); it != m_connexions.end();) {
            if ((*it)->finie) {
                finies.append(*it);
                it = m_connexions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& connexion : finies)
        connexion->fil.join();
}

void ServeurOperateurTest::fermerSocket(Connexion* connexion)
{
    std::lock_guard verrou(m_mutex);
    if (connexion->socket >= 0) {
        ::close(connexion->socket);
        connexion->socket = -1;
    }
}

void ServeurOperateurTest::servir(Connexion* connexion)
{
    bloquerSigpipe();
    // When SSL_new, SSL_set_fd or the handshake fails, the dialogue is skipped, but the SSL object
    // is still freed, the socket closed and the connection counted as ended.
    SSL* ssl = SSL_new(m_contexte);
    ContexteConnexion contexte;
    contexte.numero = connexion->numero;
    contexte.adresseServeur = adresse();
    if (ssl && SSL_set_fd(ssl, connexion->socket) == 1 && SSL_accept(ssl) == 1) {
        {
            std::lock_guard verrou(m_mutex);
            ++m_poigneesDeMain;
        }
        // SSL_get1_peer_certificate returns a reference the caller owns, hence X509_free. The
        // one-line subject is cut to what fits in 512 bytes.
        if (X509* client = SSL_get1_peer_certificate(ssl)) {
            char sujet[512];
            X509_NAME_oneline(X509_get_subject_name(client), sujet, sizeof sujet);
            contexte.sujetCertificatClient = QString::fromUtf8(sujet);
            X509_free(client);
        }
        if (const char* nom = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name))
            contexte.nomServeurDemande = QString::fromUtf8(nom);
        // poli becomes true only when the reply was Fermer; only then is a close_notify sent
        // before the socket closes.
        bool poli = false;
        qint32 derniere = 0;
        dialoguer(ssl, connexion, contexte, poli, derniere);
        // Told before anything else is done here: a client that said goodbye
        // may ask again at once on another connection.
        QList<std::shared_ptr<RoleOperateur>> roles;
        {
            std::lock_guard verrou(m_mutex);
            // A role registered under several types appears once in m_roles per type; the list is
            // deduplicated so that each role is told once.
            for (const std::shared_ptr<RoleOperateur>& role : std::as_const(m_roles))
                if (!roles.contains(role))
                    roles << role;
        }
        for (const std::shared_ptr<RoleOperateur>& role : std::as_const(roles))
            role->connexionTerminee(contexte, derniere);
        if (poli)
            SSL_shutdown(ssl);
    }
    ERR_clear_error();
    SSL_free(ssl);
    fermerSocket(connexion);
    {
        std::lock_guard verrou(m_mutex);
        ++m_connexionsTerminees;
    }
    // Set last, after the counter and the socket close, so the reaper only joins a thread that is
    // about to return.
    connexion->finie = true;
}

bool ServeurOperateurTest::dialoguer(SSL* ssl, Connexion* connexion, const ContexteConnexion& contexte, bool& poli,
                                     qint32& derniere)
{
    const int socket = SSL_get_fd(ssl);
    while (m_actif) {
        // Sizes of the TLS records the frame came in: one SSL_read never
        // crosses a record, and SSL_pending tells when a record is used up.
        QList<int> enregistrements;
        int enregistrementCourant = 0;
        // Reads exactly n bytes and keeps the record count. SSL_pending at 0 means the current
        // record is used up. For example, a 108-byte record read as 8 then 100 bytes gives a
        // pending of 100 after the first read and 0 after the second, so it is logged once as 108.
        auto lireExactement = [&](char* tampon, int n) {
            int lus = 0;
            while (lus < n) {
                const int r = SSL_read(ssl, tampon + lus, n - lus);
                if (r <= 0)
                    return false;
                lus += r;
                enregistrementCourant += r;
                if (SSL_pending(ssl) == 0) {
                    enregistrements << enregistrementCourant;
                    enregistrementCourant = 0;
                }
            }
            return true;
        };
        TrameOperateur requete;
        const TrameOperateur::Lecture lecture =
            TrameOperateur::lire(lireExactement, requete, m_configuration.tailleMaxCharge,
                                 m_configuration.conserverJournal);
        // No byte at all arrived: the client closed, or the read timed out, before a new frame
        // began.
        if (lecture.octetsBruts.isEmpty())
            return false;  // the client left between two frames

        TrameJournalisee trame;
        trame.connexion = contexte.numero;
        trame.type = requete.type;
        trame.nomType = Echange::typeToString(requete.type);
        // The qint32 at bytes 4 to 7 of the raw frame, read little-endian, or -1 when fewer than 8
        // bytes arrived.
        trame.taille = lecture.octetsBruts.size() >= 8
                           ? qFromLittleEndian<qint32>(lecture.octetsBruts.constData() + 4)
                           : -1;
        trame.charge = requete.charge.value_or(QByteArray());
        trame.hashValide = lecture.ok && lecture.hashValide;
        trame.octetsBruts = lecture.octetsBruts;
        trame.enregistrements = enregistrements;
        trame.nomServeur = contexte.nomServeurDemande;
        trame.certificatClient = contexte.sujetCertificatClient;
        // A record still only partly read when the frame ended is logged with what was read of it.
        if (enregistrementCourant > 0)
            trame.enregistrements << enregistrementCourant;
        // A frame cut short is logged with the reason, and the connection then ends without a
        // reply.
        if (!lecture.ok) {
            trame.champs << QStringLiteral("trame incomplete: ") + lecture.erreur;
            journaliser(trame);
            return false;
        }
        std::shared_ptr<RoleOperateur> role;
        {
            std::lock_guard verrou(m_mutex);
            role = m_roles.value(requete.type);
        }
        // A payload that the role cannot decode is logged as its error text instead of ending the
        // connection. ExceptionsQuorvane is thrown as a pointer and deleted here.
        if (role && requete.charge) {
            try {
                trame.champs = role->decoder(requete.type, *requete.charge);
            } catch (ExceptionsQuorvane* e) {
                trame.champs = QStringList{QStringLiteral("charge illisible: ")
                                           + e->getParametres()->join(QLatin1String(" / "))};
                delete e;
            } catch (const std::exception& e) {
                trame.champs = QStringList{QStringLiteral("charge illisible: ") + QString::fromUtf8(e.what())};
            }
        }
        journaliser(trame);
        // A frame with a bad hash is logged but never answered, and it does not become `derniere`.
        if (!lecture.hashValide)
            return false;
        // The type of the last frame that reached the reply step is what roles receive in
        // connexionTerminee, for example 110 after a goodbye.
        derniere = requete.type;

        const ReponseProgrammee reponse = reponsePour(requete, contexte);
        switch (reponse.action) {
        case ReponseProgrammee::Action::Rien:
            continue;
        case ReponseProgrammee::Action::Fermer:
            poli = true;
            return true;
        case ReponseProgrammee::Action::Envoyer:
            break;
        }
        if (reponse.avantEnvoi)
            reponse.avantEnvoi();
        // The delay ends early as soon as the client sends, closes or errs, or the server stops.
        if (reponse.delaiMs > 0)
            retenirReponse(socket, reponse.delaiMs);
        const bool fermetureApres = reponse.panne == PanneOperateur::FermetureApresReponse
                                    || reponse.panne == PanneOperateur::CoupureApresReponse;
        // Marked before the reply goes: the client cannot act on the reply
        // before the relay is known to hold the connection.
        bool relais = false;
        // The relay is chosen only for replies without a fault, and repondue is reset to false on
        // every such reply that is not the relay's type.
        if (reponse.panne == PanneOperateur::Aucune) {
            std::lock_guard verrou(m_mutex);
            relais = m_typeRelais != 0 && requete.type == m_typeRelais;
            connexion->repondue = relais;
        }
        // Held in the socket until the close is written too: the client
        // then finds the close with the reply's tail, not a moment later.
        const int retenir = 1;
        // TCP_CORK keeps the frame in the socket until shutdown(SHUT_WR) below releases it with
        // the FIN.
        if (fermetureApres)
            ::setsockopt(socket, IPPROTO_TCP, TCP_CORK, &retenir, sizeof retenir);
        // The bytes come from the frame altered as the fault requires.
        if (!ecrireTout(ssl, reponse.trame.octets(reponse.panne)))
            return false;
        switch (reponse.panne) {
        case PanneOperateur::Aucune:
            if (!relais)
                continue;
            // The relay keeps the connection until the test, the client or a stop ends it. It
            // returns false, so no close_notify is sent again in servir.
            fermerCommeUnRelais(ssl, connexion);
            return false;
        case PanneOperateur::HashFaux:
            continue;
        case PanneOperateur::FermetureApresReponse:
            SSL_shutdown(ssl);
            [[fallthrough]];
        case PanneOperateur::CoupureApresReponse:
            // No longer held: the reply and the close leave together, the
            // socket's end (FIN) right behind them.
            ::shutdown(socket, SHUT_WR);
            return false;
        case PanneOperateur::CoupureDansCharge:
        case PanneOperateur::Fermeture:
            return false;
        case PanneOperateur::TypeInconnu:
        case PanneOperateur::TailleInvalide:
        case PanneOperateur::TailleZero:
        case PanneOperateur::Silence:
            // After a reply the client cannot use, the server waits for the client to speak or
            // close, or for a stop, instead of closing first.
            attendreFinClient(socket);
            return false;
        }
    }
    return false;
}

// Waits in 50 ms polls and returns at any event on the socket (data, hang-up or error), at the
// deadline, or when the server stops.
void ServeurOperateurTest::retenirReponse(int socket, int delaiMs) const
{
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(delaiMs);
    while (m_actif && std::chrono::steady_clock::now() < fin) {
        pollfd attente{socket, POLLIN, 0};
        if (::poll(&attente, 1, 50) != 0)
            return;
    }
}

void ServeurOperateurTest::fermerCommeUnRelais(SSL* ssl, Connexion* connexion)
{
    const int socket = connexion->socket;
    // Until the test says so, the client speaks again or leaves, or the
    // server stops: the client's bytes are left where they are meanwhile.
    for (;;) {
        {
            std::unique_lock verrou(m_mutex);
            // Each turn waits up to 20 ms for fermerConnexionsRepondues to mark this connection,
            // then checks without waiting whether the client sent data or closed its side; either
            // ends the hold.
            if (m_relais.wait_for(verrou, std::chrono::milliseconds(20), [connexion] { return connexion->aFermer; })
                || !m_actif)
                break;
        }
        pollfd attente{socket, short(POLLIN | POLLRDHUP), 0};
        if (::poll(&attente, 1, 0) != 0)
            break;
    }
    // close_notify first, then the FIN, so the client reads a clean TLS close.
    SSL_shutdown(ssl);
    ::shutdown(socket, SHUT_WR);
    // Acknowledged by the client's system: nothing left unacknowledged in
    // the send queue, the socket's end (FIN) included; or the client gone.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_actif && std::chrono::steady_clock::now() < limite) {
        int enAttente = 0;
        // SIOCOUTQ gives the bytes still unacknowledged in the send queue. A zero count or an
        // ioctl error ends the wait, and 30 seconds is the upper bound.
        if (::ioctl(socket, SIOCOUTQ, &enAttente) != 0 || enAttente == 0)
            break;
        pollfd etat{socket, short(POLLRDHUP), 0};
        if (::poll(&etat, 1, 0) > 0 && (etat.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        std::lock_guard verrou(m_mutex);
        // Set under the mutex so that the predicate in fermerConnexionsRepondues sees it once
        // notified.
        connexion->fermee = true;
    }
    m_relais.notify_all();
    // The client's bytes still coming go nowhere; its frame, if it sends
    // one whole, is never the operator's.
    char tampon[4096];
    // Discards what the client still sends until it closes (recv returns 0 or less), poll fails
    // other than by EINTR, or the server stops.
    while (m_actif) {
        pollfd lecture{socket, POLLIN, 0};
        const int pretes = ::poll(&lecture, 1, 50);
        if (pretes < 0 && errno != EINTR)
            return;
        if (pretes > 0 && ::recv(socket, tampon, sizeof tampon, 0) <= 0)
            return;
    }
}

// Like retenirReponse without a deadline: it returns at any event on the socket or at a stop.
void ServeurOperateurTest::attendreFinClient(int socket) const
{
    while (m_actif) {
        pollfd attente{socket, POLLIN, 0};
        if (::poll(&attente, 1, 50) != 0)
            return;
    }
}

// A queued reply is always taken from its queue. When parLeRole is set, the role still answers,
// and the queued entry's delay, avantEnvoi, replacement frame and fault are put on top of the
// role's reply.
ReponseProgrammee ServeurOperateurTest::reponsePour(const TrameOperateur& requete, const ContexteConnexion& contexte)
{
    std::shared_ptr<RoleOperateur> role;
    ReponseProgrammee reponse;
    bool programmee = false;
    PanneOperateur panne;
    {
        std::lock_guard verrou(m_mutex);
        auto file = m_reponses.find(requete.type);
        if (file != m_reponses.end() && !file->isEmpty()) {
            reponse = file->dequeue();
            programmee = !reponse.parLeRole;
        }
        if (!programmee)
            role = m_roles.value(requete.type);
        panne = m_panne;
    }
    if (!programmee && role) {
        const int delaiMs = reponse.delaiMs;
        const PanneOperateur panneProgrammee = reponse.panne;
        const std::function<void()> avantEnvoi = reponse.avantEnvoi;
        const std::optional<TrameOperateur> remplacement = reponse.remplacement;
        try {
            // The role runs outside m_mutex, so it may take its own locks or call back into the
            // server.
            reponse = role->traiter(requete, contexte);
            reponse.delaiMs = delaiMs;
            if (avantEnvoi)
                reponse.avantEnvoi = avantEnvoi;
            // The role's side effects still happen, but the given frame is sent instead of its
            // reply, even when the role chose Rien or Fermer.
            if (remplacement) {
                reponse.action = ReponseProgrammee::Action::Envoyer;
                reponse.trame = *remplacement;
            }
            if (panneProgrammee != PanneOperateur::Aucune && reponse.action == ReponseProgrammee::Action::Envoyer)
                reponse.panne = panneProgrammee;
        } catch (ExceptionsQuorvane* e) {
            delete e;
            reponse = ReponseProgrammee::fermer();
        } catch (const std::exception&) {
            reponse = ReponseProgrammee::fermer();
        }
    }
    // The server-wide fault only fills in where no fault is set. For example, a queued HashFaux
    // wins over a server-wide Silence.
    if (reponse.action == ReponseProgrammee::Action::Envoyer && reponse.panne == PanneOperateur::Aucune)
        reponse.panne = panne;
    return reponse;
}

// rang counts every frame, including those not kept in the log. The observer is a copy taken under
// the lock and is called outside it on the connection's thread, so a setObservateur made meanwhile
// does not change the call in progress.
void ServeurOperateurTest::journaliser(TrameJournalisee trame)
{
    std::function<void(const TrameJournalisee&)> observateur;
    {
        std::lock_guard verrou(m_mutex);
        trame.rang = ++m_tramesRecues;
        if (m_configuration.conserverJournal)
            m_journal.append(trame);
        observateur = m_observateur;
    }
    m_journalModifie.notify_all();
    if (observateur)
        observateur(trame);
}
