#include "exchange/Connexion_base.h"

#include "exchange/Interruption.h"
#include "exchange/ProtectionSigpipe.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvaneSecure.h"
#include "outils/OpenSSLFactory_base.h"
#include "outils/Trace.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <QDeadlineTimer>
#include <QScopeGuard>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace {

// Created at static initialisation and never destroyed: connection threads may
// still be opening channels while the process runs its exit handlers.
QRecursiveMutex* const mutexConnexion = new QRecursiveMutex;

// Frames go out as many small TLS records (header words, then 1024-byte
// blocks); written one by one to the socket they cost a system call each and,
// against a peer that delays its acknowledgements, a Nagle wait for every
// frame. The records are gathered here and reach the socket when this much is
// waiting or when the frame is complete (viderEmission).
constexpr long TAILLE_TAMPON_EMISSION = 64 * 1024;
// What a record may add to its data (header, explicit IV, MAC, padding), and a
// small message the TLS library may have queued (a key update), with room to
// spare.
constexpr long MARGE_ENREGISTREMENT = 2048;

// Bound of a channel's whole opening when the settings give no time-out.
constexpr int DELAI_OUVERTURE_DEFAUT_SECONDES = 60;

// What an address that does not answer is given before the next one is
// dialled too, as dual-stack clients do: past a loaded link's round trip,
// short against a silent address.
constexpr int DELAI_ADRESSE_SUIVANTE_MS = 250;

// Waits until the socket is ready for `evenement` (or in error, which the next
// call reports); false once the deadline has passed.
bool attendreSocket(int socket, short evenement, const QDeadlineTimer& echeance)
{
    for (;;) {
        const qint64 reste = echeance.remainingTime();
        if (reste <= 0)
            return false;
        pollfd attente{socket, evenement, 0};
        const int pretes = ::poll(&attente, 1, int(std::min<qint64>(reste, INT_MAX)));
        if (pretes > 0)
            return true;
        if (pretes == 0 || errno != EINTR)
            return false;
    }
}

void tracerDelaiDepasse(const QString& etape, int secondes)
{
    Trace::tracerBase(QStringLiteral("Connexion_base::connecter - delai depasse (") + etape + QStringLiteral(", ")
                      + QString::number(secondes) + QStringLiteral(" s)"));
}

[[noreturn]] void echec(int code, const QString& texte, const QString& detail)
{
    const QStringList parametres{QStringLiteral("Connexion_base::connecter"), texte, detail};
    throw new ExceptionsQuorvaneSecure(code, &parametres);
}

bool estStoppee(const std::shared_ptr<Interruption>& interruption)
{
    return (interruption && interruption->estInterrompue()) || Interruption::processusArrete();
}

// A socket is enrolled in its thread's token, if any, and in the process's;
// false, and enrolled nowhere, when either is already interrupted.
bool inscrire(const std::shared_ptr<Interruption>& interruption, int socket)
{
    if (!Interruption::processus().inscrire(socket))
        return false;
    if (interruption && !interruption->inscrire(socket)) {
        Interruption::processus().desinscrire(socket);
        return false;
    }
    return true;
}

void desinscrire(const std::shared_ptr<Interruption>& interruption, int socket)
{
    if (interruption)
        interruption->desinscrire(socket);
    Interruption::processus().desinscrire(socket);
}

}  // namespace

Connexion_base::Connexion_base() : canal(nullptr), connecte(false), m_timeout(60) {}

Connexion_base::~Connexion_base()
{
    oublierSocket();
    if (canal)
        SSL_free(canal);
}

QRecursiveMutex& Connexion_base::getMutexConnexion()
{
    return *mutexConnexion;
}

bool Connexion_base::estConnecte() const
{
    return connecte;
}

void Connexion_base::deconnecter()
{
    connecte = false;
    oublierSocket();
    if (canal) {
        SSL_free(canal);
        canal = nullptr;
    }
}

void Connexion_base::oublierSocket()
{
    if (m_socket >= 0)
        desinscrire(m_interruption, m_socket);
    m_interruption.reset();
    m_socket = -1;
}

Connexion_base::Resolveur Connexion_base::resolveur() const
{
    return ResolutionNom::systeme();
}

std::vector<Connexion_base::AdresseSocket> Connexion_base::adressesDe(const QString& adresse, const QByteArray& hote,
                                                                      const QByteArray& service,
                                                                      const std::shared_ptr<Interruption>& interruption,
                                                                      const QDeadlineTimer& echeance,
                                                                      int delaiSecondes) const
{
    ResolutionNom::Adresses adresses;
    switch (ResolutionNom::resoudre(resolveur(), hote, service, echeance,
                                    [&interruption] { return estStoppee(interruption); }, adresses)) {
    case ResolutionNom::Issue::Resolue:
        return adresses;
    case ResolutionNom::Issue::Arretee:
        echec(CodeErreurSecure::SOCKET_NULL, QStringLiteral("connexion interrompue"), adresse);
    case ResolutionNom::Issue::DelaiDepasse:
        tracerDelaiDepasse(QStringLiteral("resolution du nom"), delaiSecondes);
        return {};
    case ResolutionNom::Issue::Impossible:
        break;
    }
    echec(CodeErreurSecure::SOCKET_NULL, QStringLiteral("resolution du nom impossible"), adresse);
}

// Each address gets a socket of its own, and the token holds every one being
// tried: it lets go of each before it is closed, since the system may hand its
// number to another thread's socket at once. An address that has not
// answered after DELAI_ADRESSE_SUIVANTE_MS keeps its attempt while the next
// one is dialled as well; one that fails hands over at once. The first
// connected wins and the others are closed: a silent address (a broken IPv6
// route drops every packet) costs a fraction of a second, not the deadline.
int Connexion_base::ouvrirSocket(const QString& adresse, const QByteArray& hote, const QByteArray& service,
                                 const std::shared_ptr<Interruption>& interruption, const QDeadlineTimer& echeance,
                                 int delaiSecondes)
{
    const std::vector<AdresseSocket> adresses =
        adressesDe(adresse, hote, service, interruption, echeance, delaiSecondes);
    std::vector<int> enCours;
    const auto abandonner = [&interruption](int socket) {
        desinscrire(interruption, socket);
        BIO_closesocket(socket);
    };
    // Whatever way out, no attempt but the one returned stays open.
    const auto fermerEnCours = qScopeGuard([&] {
        for (int socket : enCours)
            abandonner(socket);
    });
    const auto estInterrompue = [&interruption] { return estStoppee(interruption); };

    std::size_t suivante = 0;
    QDeadlineTimer prochainEssai(0);
    int gagnante = -1;
    while (gagnante < 0) {
        while (gagnante < 0 && suivante < adresses.size() && (enCours.empty() || prochainEssai.hasExpired())) {
            const AdresseSocket& essai = adresses[suivante++];
            const int socket = BIO_socket(essai.adresse.ss_family, SOCK_STREAM, 0, 0);
            if (socket < 0)
                continue;
            if (!inscrire(interruption, socket)) {
                BIO_closesocket(socket);
                echec(CodeErreurSecure::SOCKET_NULL, QStringLiteral("connexion interrompue"), adresse);
            }
            if (BIO_socket_nbio(socket, 1) != 1) {
                abandonner(socket);
            } else if (::connect(socket, reinterpret_cast<const sockaddr*>(&essai.adresse), essai.taille) == 0) {
                gagnante = socket;
            } else if (errno == EINPROGRESS) {
                enCours.push_back(socket);
                prochainEssai = QDeadlineTimer(DELAI_ADRESSE_SUIVANTE_MS);
            } else {
                abandonner(socket);
                // Refused at once: the next address need not wait.
                prochainEssai = QDeadlineTimer(0);
            }
        }
        // A stop during the connect may leave a socket that looks connected.
        if (estInterrompue()) {
            if (gagnante >= 0)
                abandonner(gagnante);
            echec(CodeErreurSecure::SOCKET_NULL, QStringLiteral("connexion interrompue"), adresse);
        }
        if (gagnante >= 0 || enCours.empty())
            break;
        if (echeance.hasExpired()) {
            tracerDelaiDepasse(QStringLiteral("connexion"), delaiSecondes);
            break;
        }

        qint64 attente = echeance.remainingTime();
        if (suivante < adresses.size())
            attente = std::min(attente, prochainEssai.remainingTime());
        std::vector<pollfd> attentes;
        for (int socket : enCours)
            attentes.push_back(pollfd{socket, POLLOUT, 0});
        const int pretes =
            ::poll(attentes.data(), nfds_t(attentes.size()), int(std::clamp<qint64>(attente, 0, INT_MAX)));
        if (pretes < 0 && errno != EINTR)
            break;
        for (const pollfd& attendue : attentes) {
            if (attendue.revents == 0)
                continue;
            int erreur = 0;
            socklen_t longueur = sizeof erreur;
            const bool etablie = getsockopt(attendue.fd, SOL_SOCKET, SO_ERROR, &erreur, &longueur) == 0 && erreur == 0
                                 && (attendue.revents & (POLLERR | POLLHUP)) == 0;
            enCours.erase(std::find(enCours.begin(), enCours.end(), attendue.fd));
            if (etablie && gagnante < 0) {
                gagnante = attendue.fd;
            } else {
                abandonner(attendue.fd);
                // Refused or unreachable: the next address need not wait.
                prochainEssai = QDeadlineTimer(0);
            }
        }
        if (estInterrompue()) {
            if (gagnante >= 0)
                abandonner(gagnante);
            echec(CodeErreurSecure::SOCKET_NULL, QStringLiteral("connexion interrompue"), adresse);
        }
    }
    if (gagnante < 0)
        echec(CodeErreurSecure::SOCKET_NULL, QStringLiteral("BIO_do_connect != 1"), adresse);
    m_interruption = interruption;
    m_socket = gagnante;
    return gagnante;
}

void Connexion_base::connecter(const QString& adresse, bool appliquerTimeout)
{
    // A stop asked before the opening: nothing is dialled.
    const std::shared_ptr<Interruption> interruption = Interruption::courante();
    if (estStoppee(interruption))
        echec(CodeErreurSecure::SOCKET_NULL, QStringLiteral("connexion interrompue"), adresse);
    Trace::tracerBase(QStringLiteral("Connexion_base::connecter - creation de la socket"));
    QByteArray hote;
    QByteArray service;
    {
        char* h = nullptr;
        char* p = nullptr;
        const bool lue = BIO_parse_hostserv(adresse.toLocal8Bit().constData(), &h, &p, BIO_PARSE_PRIO_HOST) == 1
                         && h != nullptr && p != nullptr;
        hote = QByteArray(h);
        service = QByteArray(p);
        OPENSSL_free(h);
        OPENSSL_free(p);
        if (!lue)
            echec(CodeErreurSecure::SOCKET_NULL, QStringLiteral("BIO_new_connect retour a NULL"), adresse);
    }

    // The TCP connect and the whole handshake share one deadline: left to the
    // socket alone, an unanswered connect lasts as long as the kernel's retries
    // (minutes) and a peer sending a byte now and then keeps a handshake alive
    // for ever, while the connection mutex stops every other opening. The socket
    // is non-blocking until the handshake is done.
    const int delaiSecondes = m_timeout > 0 ? m_timeout : DELAI_OUVERTURE_DEFAUT_SECONDES;
    const QDeadlineTimer echeance(std::chrono::seconds{delaiSecondes});

    Trace::tracerBase(QStringLiteral("Connexion_base::connecter - connexion vers ") + adresse);
    const int ouverte = ouvrirSocket(adresse, hote, service, interruption, echeance, delaiSecondes);
    BIO* bio = BIO_new_socket(ouverte, BIO_CLOSE);
    if (!bio) {
        oublierSocket();
        BIO_closesocket(ouverte);
        echec(CodeErreurSecure::SOCKET_NULL, QStringLiteral("BIO_new_socket retour a NULL"), adresse);
    }

    Trace::tracerBase(QStringLiteral("Connexion_base::connecter - creation canal SSL"));
    SSL_CTX* contexte = nullptr;
    try {
        contexte = OpenSSLFactory_base::getSSLContexte();
    } catch (...) {
        oublierSocket();
        BIO_free_all(bio);
        throw;
    }
    canal = SSL_new(contexte);
    if (!canal) {
        oublierSocket();
        BIO_free_all(bio);
        echec(CodeErreurSecure::CANAL_NULL, QStringLiteral("SSL_new retour a NULL"), adresse);
    }

    // The server must prove the name we dialled, not merely hold some
    // certificate of a trusted authority: a host name is sent as SNI and
    // matched against the certificate's names, an IP address against its IP
    // entries. A mismatch fails the chain verification below.
    bool nomPose;
    if (ResolutionNom::estAdresseNumerique(hote)) {
        nomPose = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(canal), hote.constData()) == 1;
    } else {
        SSL_set_hostflags(canal, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        nomPose = SSL_set_tlsext_host_name(canal, hote.constData()) == 1 && SSL_set1_host(canal, hote.constData()) == 1;
    }
    if (!nomPose) {
        oublierSocket();
        SSL_free(canal);
        canal = nullptr;
        BIO_free_all(bio);
        echec(CodeErreurSecure::CANAL_NULL, QStringLiteral("SSL_set1_host retour != 1"), adresse);
    }

    int socket = -1;
    BIO_get_fd(bio, &socket);
    if (appliquerTimeout)
        setSocketTimeout(socket);
    // Writes are gathered by the buffer below, so the socket itself must not
    // hold a frame's tail back waiting for the peer's acknowledgement.
    const int sansDelai = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &sansDelai, sizeof sansDelai);
    BIO* tampon = BIO_new(BIO_f_buffer());
    if (!tampon || BIO_set_write_buffer_size(tampon, TAILLE_TAMPON_EMISSION) != 1) {
        oublierSocket();
        BIO_free(tampon);
        SSL_free(canal);
        canal = nullptr;
        BIO_free_all(bio);
        echec(CodeErreurSecure::CANAL_NULL, QStringLiteral("BIO_f_buffer retour a NULL"), adresse);
    }
    // Reads go through it as well: a record then comes in one system call
    // instead of two (header, then body).
    BIO_push(tampon, bio);
    SSL_set_bio(canal, tampon, tampon);

    int retour;
    {
        ProtectionSigpipe protection;
        for (;;) {
            retour = SSL_connect(canal);
            if (retour == 1)
                break;
            const int attente = SSL_get_error(canal, retour);
            if (attente != SSL_ERROR_WANT_READ && attente != SSL_ERROR_WANT_WRITE)
                break;
            if (!attendreSocket(socket, attente == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, echeance)) {
                tracerDelaiDepasse(QStringLiteral("poignee de mains"), delaiSecondes);
                break;
            }
        }
    }
    // From here on reads and writes block, bounded by the socket time-outs.
    if (retour == 1 && BIO_socket_nbio(socket, 0) != 1) {
        oublierSocket();
        SSL_free(canal);
        canal = nullptr;
        echec(CodeErreurSecure::CANAL_NULL, QStringLiteral("BIO_socket_nbio != 1"), adresse);
    }
    // The context asks for peer verification, so an unverified chain (or a
    // certificate for another name) already stops the handshake: no byte goes
    // to that peer. The verification result tells this apart from any other
    // handshake failure.
    const long verification = SSL_get_verify_result(canal);
    if (retour != 1 && verification == X509_V_OK) {
        oublierSocket();
        SSL_free(canal);
        canal = nullptr;
        echec(CodeErreurSecure::SSL_CONNECT, QStringLiteral("SSL_connect != 1"), QString::number(retour));
    }
    if (verification != X509_V_OK) {
        oublierSocket();
        SSL_free(canal);
        canal = nullptr;
        echec(CodeErreurSecure::SSL_GET_VERIFY_RESULT, QStringLiteral("SSL_get_verify_result != X509_V_OK"),
              QString::number(verification));
    }

    connecte = true;
    Trace::tracerBase(QStringLiteral("Connexion_base::connecter - connexion au serveur etablie"));
}

bool Connexion_base::fermeParLePair()
{
    if (!connecte || !canal || m_socket < 0)
        return false;
    if ((SSL_get_shutdown(canal) & SSL_RECEIVED_SHUTDOWN) != 0)
        return true;
    // Bytes already read past the last reply wait in the TLS library or in
    // the read buffer below it; otherwise the socket tells.
    BIO* entree = SSL_get_rbio(canal);
    if (SSL_has_pending(canal) != 1 && (!entree || BIO_ctrl_pending(entree) == 0)) {
        pollfd attente{m_socket, short(POLLIN | POLLRDHUP), 0};
        int pretes;
        do {
            pretes = ::poll(&attente, 1, 0);
        } while (pretes < 0 && errno == EINTR);
        if (pretes <= 0)
            return false;
    }
    // Something came: only the TLS library tells its own messages from the
    // peer's close, so it reads, without waiting, and keeps what it read.
    if (BIO_socket_nbio(m_socket, 1) != 1)
        return false;
    int resultat;
    {
        // A read may answer the peer (a key update): it writes too.
        ProtectionSigpipe protection;
        char octet = 0;
        const int lus = SSL_peek(canal, &octet, 1);
        resultat = lus > 0 ? SSL_ERROR_NONE : SSL_get_error(canal, lus);
    }
    BIO_socket_nbio(m_socket, 0);
    ERR_clear_error();
    // Nothing but the library's messages: the channel waits for our request.
    // A reply no request called for would be read as the next one's: the
    // channel is left as well.
    return resultat != SSL_ERROR_WANT_READ && resultat != SSL_ERROR_WANT_WRITE;
}

void Connexion_base::setSocketTimeout(int socket)
{
    const timeval delai{m_timeout, 0};
    if (setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &delai, sizeof delai) < 0)
        Trace::tracerBase(QStringLiteral("Connexion_base::setSocketTimeout( ) - setsockopt SO_RCVTIMEO < 0 (m_timeout=")
                          + QString::number(m_timeout) + QLatin1Char(')'));
    if (setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &delai, sizeof delai) < 0)
        Trace::tracerBase(QStringLiteral("Connexion_base::setSocketTimeout( ) - setsockopt SO_SNDTIMEO < 0 (m_timeout=")
                          + QString::number(m_timeout) + QLatin1Char(')'));
}

int Connexion_base::envoyerDonnees(const void* donnees, int taille)
{
    if (!canal) {
        const QStringList parametres{QStringLiteral("Connexion_base::envoyerDonnees"), QStringLiteral("canal a NULL")};
        throw new ExceptionsQuorvaneSecure(CodeErreurSecure::CANAL_NULL, &parametres);
    }
    // Most records only join the send buffer: the protection (three system
    // calls) is for a write that may reach the socket.
    BIO* sortie = SSL_get_wbio(canal);
    if (sortie && taille >= 0 && BIO_wpending(sortie) + long(taille) + MARGE_ENREGISTREMENT <= TAILLE_TAMPON_EMISSION)
        return SSL_write(canal, donnees, taille);
    ProtectionSigpipe protection;
    return SSL_write(canal, donnees, taille);
}

bool Connexion_base::viderEmission()
{
    if (!canal)
        return false;
    BIO* sortie = SSL_get_wbio(canal);
    if (!sortie || BIO_wpending(sortie) == 0)
        return true;
    ProtectionSigpipe protection;
    return BIO_flush(sortie) == 1;
}

int Connexion_base::recevoirDonnees(void* tampon, int taille)
{
    if (!canal) {
        const QStringList parametres{QStringLiteral("Connexion_base::recevoirDonnees"), QStringLiteral("canal a NULL")};
        throw new ExceptionsQuorvaneSecure(CodeErreurSecure::CANAL_NULL, &parametres);
    }
    // Asking for nothing is a failed read, as the framing expects (a frame of
    // size 0); the TLS library would instead wait for the next record.
    if (taille <= 0)
        return 0;
    // Whatever is still gathered for sending goes first: the peer may be
    // waiting for it before it answers.
    if (!viderEmission())
        return -1;
    // A read may answer the peer (alerts, key updates): it writes too.
    ProtectionSigpipe protection;
    return SSL_read(canal, tampon, taille);
}
