#pragma once

#include "outils/ExceptionsOpenSSL.h"

#include <openssl/x509.h>

// An OpenSSL failure around a certificate: besides the error queue, verifies the
// certificate afresh against a store, appends the verification text and turns the
// code into the matching certificate code (600 to 608) when the verification
// names a certificate fault.
class ExceptionsOpenSSLVerify : public ExceptionsOpenSSL
{
public:
    ExceptionsOpenSSLVerify(int code, X509* certificat, X509_STORE* store, const QStringList* parametres = nullptr);

    // Result of X509 verification of the certificate against the store (0 when it
    // verifies), or -1 when the verification could not be set up (the reason is
    // appended to `parametres`).
    static int getErreurVerify(X509* certificat, X509_STORE* store, QStringList* parametres);
    // The result's symbolic name, a line feed and its French explanation.
    static QString erreurVerifyToString(int resultat);
    // The certificate code a verification result stands for; 0 when the code is kept.
    static int codePourResultat(int resultat);
};
