#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstddef>

class QFile;
class QIODevice;

// Lower layer of the process-wide TLS and signature services: OpenSSL's
// initialisation, the authorities store (hashed folders of authorities and
// revocation lists, each list consulted for the signers of its issuer), the TLS
// trust store, the TLS client context, digests and
// signing with a certificate file. Reports with ExceptionsQuorvaneSecure (negative
// codes) and writes its diagnostics with Trace::tracerBase; OpenSSLFactory
// converts its errors for the rest of the program.
class OpenSSLFactory_base
{
public:
    OpenSSLFactory_base() = delete;

    // Cipher list set on a new context (TLS 1.2 and below).
    static const char* const LISTE_CHIFFREMENTS_BASE;
    // OpenSSL security level of every TLS context of the program (the operator
    // channel's and the HTTP client's), pinned: a platform's default may be lower
    // (level 1 accepts RSA-1024 peers).
    static const int NIVEAU_SECURITE;

    // OpenSSL's initialisation, then new stores and a new context (a second call
    // replaces the first set).
    static void init(const char* certificatEtCle, const char* motDePasse, const char* repertoireAutorites,
                     const char* repertoireCRLs);
    static void creerX509Stores(const char* repertoireAutorites, const char* repertoireCRLs);
    static void creerSSLContexte(const char* certificatEtCle, const char* motDePasse);
    static void liberer();

    static SSL_CTX* getSSLContexte();
    static X509_STORE* getStoreAutorites();
    // The trust store of the servers' authorities (owned by the context once attached).
    static X509_STORE* getStoreSSL();

    // SHA-512 of the whole content of the source (64 bytes); the source is closed after.
    static QByteArray creerHashcode(QIODevice* donnees);
    // PKCS#7 signedData over the SHA-512 of the data, with the certificate and key
    // of one PEM file (key clear or under `motDePasse`).
    static PKCS7* signer(QIODevice* donnees, QFile* fichierCertificat, const char* motDePasse);
    static X509* getPublicX509(QFile* fichierCertificat);
    static EVP_PKEY* getPrivateKey(QFile* fichierCertificat, const char* motDePasse);
    // Verifies the signer's certificate against the authorities store alone, then the signature.
    static void verifier(PKCS7* pkcs7);
    // The whole content of the source in a new memory BIO that the caller frees.
    static BIO* toBIO(QIODevice* donnees);
    // PKCS#7 signedData over `condensat` (PKCS7_BINARY, attached); null on failure,
    // with `bioCree` false when not even the data BIO could be made.
    static PKCS7* signerCondensat(const QByteArray& condensat, X509* certificat, EVP_PKEY* clefPrivee,
                                  bool& bioCree);
};

// Overwrites a secret buffer so that the compiler cannot skip it, then makes it an
// empty C string.
void effacerMemoire(char* buffer, std::size_t taille);
