#pragma once

#include <QByteArray>

#include <memory>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

// The sandbox operator's own time-stamping authority, for the proofs that the
// operator adds to letters (a refusal proof is an RFC 3161 token over the
// digest of its data, as the client reads it). Its key and self-signed
// certificate (extended key usage timeStamping) are made in memory when it
// is created: nothing secret is stored, and tokens are only for trying.
class HorodatageTest
{
public:
    // Null when OpenSSL cannot make the key or the certificate.
    static std::shared_ptr<HorodatageTest> creer();
    ~HorodatageTest();

    HorodatageTest(const HorodatageTest&) = delete;
    HorodatageTest& operator=(const HorodatageTest&) = delete;

    // The PEM form of a time-stamp token (a PKCS#7) whose message imprint is
    // the SHA-512 digest of `donnees`; empty on failure.
    QByteArray jeton(const QByteArray& donnees) const;

private:
    HorodatageTest() = default;

    X509* m_certificat = nullptr;
    EVP_PKEY* m_cle = nullptr;
};
