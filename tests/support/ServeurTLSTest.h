#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/ssl.h>

#include <thread>

// A TLS server on 127.0.0.1 (a free port) for tests of TLS clients, with the
// certificate of the test PKI for 127.0.0.1 and localhost. It accepts one
// connection on its own thread, performs the handshake (asking for a client
// certificate issued by the test authorities when told to), writes "OK" and
// waits for the client to close. The outcome is read with resultat().
class ServeurTLSTest
{
public:
    struct Configuration
    {
        int versionMin = TLS1_2_VERSION;
        int versionMax = TLS1_3_VERSION;
        // TLS 1.2 and below; empty: OpenSSL's defaults.
        QByteArray chiffrements;
        // -1: OpenSSL's default; 0 lets the server offer the old versions at all.
        int niveauSecurite = -1;
        bool exigerCertificatClient = true;
        // PEM files of the test PKI: the certificate with its chain, the key.
        QString certificat = QStringLiteral("serveur/chaine.pem");
        QString cle = QStringLiteral("serveur/serveur.key");
    };

    struct Resultat
    {
        bool termine = false;       // the connection was accepted and handled
        bool poigneeReussie = false;
        QString version;            // "TLSv1.2", "TLSv1.3"...
        QString chiffrement;
        QString sujetClient;        // one-line subject of the client certificate
        QString erreur;             // OpenSSL's text when the handshake failed
    };

    ServeurTLSTest();
    explicit ServeurTLSTest(const Configuration& configuration);
    ~ServeurTLSTest();

    ServeurTLSTest(const ServeurTLSTest&) = delete;
    ServeurTLSTest& operator=(const ServeurTLSTest&) = delete;

    bool estPret() const;
    quint16 port() const;
    // Waits for the connection's end and tells how it went (the server gives up
    // after 10 s without a client or without data).
    Resultat resultat();

private:
    void servir();

    SSL_CTX* m_contexte = nullptr;
    int m_socket = -1;
    quint16 m_port = 0;
    std::thread m_fil;
    Resultat m_resultat;
};
