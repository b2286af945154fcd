#pragma once

#include "outils/PointeursOpenSSL.h"

#include <QString>

class QIODevice;

// Signs like OpenSSLFactory::signerAvecFichierCertificat, for a series of
// signatures with the same certificate file: the file's certificate and key
// are read and decoded at the first signature that succeeds and kept for the
// next ones (decoding the key costs more than the signature itself). Any
// signature that cannot take the kept material (another file, empty data, a
// failure) goes the whole way through signerAvecFichierCertificat, so its
// errors are exactly that function's.
//
// The kept key is freed (and its memory cleansed by OpenSSL) with the object:
// keep it for one series only, on one thread.
class SignataireFichierCertificat
{
public:
    SignataireFichierCertificat() = default;
    SignataireFichierCertificat(const SignataireFichierCertificat&) = delete;
    SignataireFichierCertificat& operator=(const SignataireFichierCertificat&) = delete;

    // PKCS#7 signedData over the SHA-512 of `donnees`; the caller owns it.
    PKCS7* signer(QIODevice* donnees, const QString& cheminCertificat, const char* motDePasse);

    // Whether the material of `cheminCertificat` is kept.
    bool estCharge(const QString& cheminCertificat) const;

private:
    void charger(const QString& cheminCertificat, const char* motDePasse);

    QString m_chemin;
    PointeursOpenSSL::X509Ptr m_certificat;
    PointeursOpenSSL::ClePtr m_cle;
};
