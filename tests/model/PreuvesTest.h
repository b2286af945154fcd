#pragma once

// Signed objects of the test PKI for the proof and envelope tests: time-stamp
// tokens as the operator returns them, signatures as the client makes them,
// and sealing proofs whose signed content is a text record.

#include "PkiTest.h"

#include "outils/OpenSSLFactory.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>

#include <openssl/bio.h>
#include <openssl/pkcs7.h>

namespace PreuvesTest
{
// An RFC 3161 token over horodatage/donnees.txt ("jeton" has three fraction
// digits in its time, "jeton-sans-fraction" none). The caller owns it.
inline PKCS7* jeton(const QString& nom = QStringLiteral("jeton"))
{
    const QByteArray pem = PkiTest::lire(QStringLiteral("horodatage/") + nom + QStringLiteral(".pem"));
    return OpenSSLFactory::PKCS7FromChar(pem.constData(), int(pem.size()));
}

inline QByteArray donneesHorodatees()
{
    return PkiTest::lire(QStringLiteral("horodatage/donnees.txt"));
}

// The client's signature of `donnees`: a PKCS#7 over their SHA-512 digest.
inline PKCS7* signer(const QByteArray& donnees)
{
    QBuffer source;
    source.setData(donnees);
    QFile certificat(PkiTest::chemin(QStringLiteral("utilisateurs/clair.pem")));
    return OpenSSLFactory::signerAvecFichierCertificat(&source, &certificat, "");
}

// A sealing proof: a PKCS#7 whose signed content is the text itself.
inline PKCS7* sceller(const QByteArray& texte)
{
    X509* certificat = PkiTest::lireCertificat(QStringLiteral("utilisateurs/clair.pem"));
    EVP_PKEY* cle = PkiTest::lireCle(QStringLiteral("utilisateurs/clair.pem"));
    BIO* contenu = BIO_new_mem_buf(texte.constData(), int(texte.size()));
    PKCS7* pkcs7 = PKCS7_sign(certificat, cle, nullptr, contenu, PKCS7_BINARY);
    BIO_free(contenu);
    EVP_PKEY_free(cle);
    X509_free(certificat);
    return pkcs7;
}
} // namespace PreuvesTest
