#pragma once

#include <QString>

#include <openssl/evp.h>
#include <openssl/x509.h>

// The one place that drives OpenSSL's ENGINE interface (deprecated in OpenSSL 3,
// hence the file name that lets the build allow it): loading the crypto engine by
// path and letting it choose the user's certificate and key. On the Windows build
// the engine reads the Windows certificate store; here it is our stand-in, which
// reads a folder of certificate-and-key files given through its "MAGASIN" command.
// OpenSSLFactory exposes these services under their usual names.
class CryptoEngine
{
public:
    CryptoEngine() = delete;

    // Loads the engine support, finishes any engine held, then charger().
    static void init(const char* id, const char* cheminBibliotheque);
    // Dynamic loading by path; any failure is ExceptionsOpenSSL 900 and leaves no engine.
    static void charger(const char* id, const char* cheminBibliotheque);
    static bool estCharge();
    // The engine's choice among the certificates whose issuer is named by a
    // certificate of `repertoireAutorites`; 901 without engine, 902 when nothing is chosen.
    static void selectionnerCertificat(const QString& repertoireAutorites, const QString& magasin,
                                       X509** certificat, EVP_PKEY** clefPrivee);
    // Finishes the engine held, if any.
    static void liberer();
};
