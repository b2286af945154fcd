/*
 * Builds an OpenSSL server context from a Configuration, binds a loopback socket on a port the
 * system chooses, and starts one thread in the constructor that serves a single connection. Any
 * setup failure leaves the port at 0, which estPret() reports, and starts no thread. servir()
 * writes its findings into m_resultat, which resultat() returns only after joining the thread, so
 * the test reads a finished record.
 */
#include "ServeurTLSTest.h"

#include "PkiTest.h"

#include <QFile>

#include <openssl/err.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>


namespace
{
// Drains this thread's OpenSSL error queue, oldest error first, one line each; empty when nothing
// is queued.
QString erreursOpenSSL()
{
    QString texte;
    unsigned long e;
    while ((e = ERR_get_error()) != 0) {
        char ligne[256];
        ERR_error_string_n(e, ligne, sizeof ligne);
        if (!texte.isEmpty())
            texte += QLatin1Char('\n');
        texte += QString::fromLatin1(ligne);
    }
    return texte;
}
} // namespace

ServeurTLSTest::ServeurTLSTest()
    : ServeurTLSTest(Configuration())
{
}

ServeurTLSTest::ServeurTLSTest(const Configuration& configuration)
{
    m_contexte = SSL_CTX_new(TLS_server_method());
    if (m_contexte == nullptr)
        return;
    // Negative keeps OpenSSL's level.
    if (configuration.niveauSecurite >= 0)
        SSL_CTX_set_security_level(m_contexte, configuration.niveauSecurite);
    SSL_CTX_set_min_proto_version(m_contexte, configuration.versionMin);
    SSL_CTX_set_max_proto_version(m_contexte, configuration.versionMax);
    if (!configuration.chiffrements.isEmpty())
        SSL_CTX_set_cipher_list(m_contexte, configuration.chiffrements.constData());
    const QByteArray chaine = QFile::encodeName(PkiTest::chemin(configuration.certificat));
    const QByteArray cle = QFile::encodeName(PkiTest::chemin(configuration.cle));
    // If either PEM file fails to load, the context is freed and nulled, and no socket or thread
    // is created.
    if (SSL_CTX_use_certificate_chain_file(m_contexte, chaine.constData()) != 1
        || SSL_CTX_use_PrivateKey_file(m_contexte, cle.constData(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(m_contexte);
        m_contexte = nullptr;
        return;
    }
    if (configuration.exigerCertificatClient) {
        X509_STORE* confiance = SSL_CTX_get_cert_store(m_contexte);
        // Both test authorities are trusted, so client certificates issued by either one can
        // verify.
        for (const char* nom : {"ac/racine.crt", "ac/intermediaire.crt"})
            X509_STORE_load_file(confiance, QFile::encodeName(PkiTest::chemin(QString::fromLatin1(nom))).constData());
        // The handshake fails when the client presents no certificate.
        SSL_CTX_set_verify(m_contexte, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }

    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the system pick one, read back by getsockname below.
    adresse.sin_port = 0;
    socklen_t longueur = sizeof adresse;
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0
        || ::listen(m_socket, 4) != 0
        || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&adresse), &longueur) != 0) {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
        return;
    }
    m_port = ntohs(adresse.sin_port);
    // Started last, once the socket listens and m_port is set.
    m_fil = std::thread([this] { servir(); });
}

ServeurTLSTest::~ServeurTLSTest()
{
    // Joining first means destruction can block while servir() still waits, up to its ten-second
    // limits.
    if (m_fil.joinable())
        m_fil.join();
    if (m_socket >= 0)
        ::close(m_socket);
    SSL_CTX_free(m_contexte);
}

bool ServeurTLSTest::estPret() const
{
    return m_port != 0;
}

quint16 ServeurTLSTest::port() const
{
    return m_port;
}

ServeurTLSTest::Resultat ServeurTLSTest::resultat()
{
    // After the join, m_resultat is complete; a later call returns the same record without
    // waiting.
    if (m_fil.joinable())
        m_fil.join();
    return m_resultat;
}

void ServeurTLSTest::servir()
{
    // Bounded waits, so that a test whose client never comes still ends.
    const int attenteMs = 10000;
    pollfd attente{m_socket, POLLIN, 0};
    if (::poll(&attente, 1, attenteMs) <= 0) {
        m_resultat.erreur = QStringLiteral("aucune connexion");
        return;
    }
    const int client = ::accept(m_socket, nullptr, nullptr);
    if (client < 0) {
        m_resultat.erreur = QStringLiteral("accept en echec");
        return;
    }
    // Receive and send time out after 10 s, so a silent client ends SSL_accept or SSL_read instead
    // of hanging the thread.
    timeval delai{attenteMs / 1000, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &delai, sizeof delai);
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &delai, sizeof delai);

    SSL* ssl = SSL_new(m_contexte);
    SSL_set_fd(ssl, client);
    // Set before the handshake, so termine is true whether or not the handshake succeeds.
    m_resultat.termine = true;
    if (SSL_accept(ssl) == 1) {
        m_resultat.poigneeReussie = true;
        m_resultat.version = QString::fromLatin1(SSL_get_version(ssl));
        m_resultat.chiffrement = QString::fromLatin1(SSL_get_cipher_name(ssl));
        // The get1 call takes a reference, released by X509_free.
        if (X509* certificat = SSL_get1_peer_certificate(ssl)) {
            char* sujet = X509_NAME_oneline(X509_get_subject_name(certificat), nullptr, 0);
            m_resultat.sujetClient = QString::fromUtf8(sujet);
            OPENSSL_free(sujet);
            X509_free(certificat);
        }
        SSL_write(ssl, "OK", 2);
        char tampon[16];
        // Reads until the client closes, an error occurs or the timeout expires; the data is
        // discarded.
        while (SSL_read(ssl, tampon, sizeof tampon) > 0) {
        }
        SSL_shutdown(ssl);
    } else {
        m_resultat.erreur = erreursOpenSSL();
    }
    SSL_free(ssl);
    ::close(client);
    // Leaves this thread's error queue empty after the read loop and shutdown.
    ERR_clear_error();
}
