/*
 * Loads an OpenSSL crypto engine from a shared library through OpenSSL's built-in "dynamic"
 * loader, and asks it to choose the client certificate and private key. One file-scope pointer
 * holds the engine. It is non-null only after charger succeeds, and it keeps the functional
 * reference that ENGINE_init took. init or charger must run before selectionnerCertificat. liberer
 * drops that reference. Every failure is thrown as a heap-allocated exception pointer.
 */
#include "outils/CryptoEngine.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsOpenSSL.h"
#include "outils/Trace.h"

#include <QFile>

#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace
{
// Functional reference held for the life of the process once loaded.
ENGINE* moteur = nullptr;

// Leaves no half-loaded engine behind: estCharge reports false afterwards, and a later init starts
// clean.
[[noreturn]] void echecChargement(const char* texte)
{
    // Before ENGINE_init succeeds, the pointer holds only the structural reference from
    // ENGINE_by_id, so ENGINE_free is what releases it.
    if (moteur != nullptr)
        ENGINE_free(moteur);
    moteur = nullptr;
    throw new ExceptionsOpenSSL(CodeErreur::CRYPTO_ENGINE_INIT,
                                QStringList{QStringLiteral("OpenSSLFactory::chargerCryptoEngine"),
                                            QString::fromUtf8(texte)});
}
} // namespace

void CryptoEngine::init(const char* id, const char* cheminBibliotheque)
{
    ERR_load_ENGINE_strings();
    OPENSSL_init_crypto(OPENSSL_INIT_ENGINE_DYNAMIC, nullptr);
    liberer();
    charger(id, cheminBibliotheque);
}

void CryptoEngine::charger(const char* id, const char* cheminBibliotheque)
{
    // The commands must run in this order: the library path and the id are set first, and only
    // then does LOAD read the library.
    moteur = ENGINE_by_id("dynamic");
    if (moteur == nullptr)
        echecChargement("fonction de chargement dynamique de moteurs cryptographiques non supportee");
    if (ENGINE_ctrl_cmd_string(moteur, "SO_PATH", cheminBibliotheque, 0) != 1)
        echecChargement("SO_PATH (dll) du moteur cryptographique non configure");
    if (ENGINE_ctrl_cmd_string(moteur, "ID", id, 0) != 1)
        echecChargement("ID du moteur cryptographique non configure");
    if (ENGINE_ctrl_cmd_string(moteur, "LOAD", nullptr, 0) != 1)
        echecChargement("erreur lors du chargement du moteur cryptographique");
    // On success this takes the functional reference that liberer later releases with
    // ENGINE_finish.
    if (ENGINE_init(moteur) != 1)
        echecChargement("erreur lors de l'initialisation du moteur cryptographique");
    Trace::tracer(QStringLiteral("OpenSSLFactory::chargerCryptoEngine - engine ")
                  + QString::fromUtf8(ENGINE_get_id(moteur)) + QStringLiteral(" charge"));
    // The functional reference taken by ENGINE_init keeps the engine.
    ENGINE_free(moteur);
}

bool CryptoEngine::estCharge()
{
    return moteur != nullptr;
}

void CryptoEngine::selectionnerCertificat(const QString& repertoireAutorites, const QString& magasin,
                                          X509** certificat, EVP_PKEY** clefPrivee)
{
    if (moteur == nullptr)
        throw new ExceptionsQuorvane(CodeErreur::CRYPTO_ENGINE_NULL,
                                     QStringList{QStringLiteral("OpenSSLFactory::getCryptoEngine"),
                                                 QStringLiteral("m_engine a NULL")});
    // If the list cannot be allocated it stays null, and the engine is asked without any issuer
    // names.
    STACK_OF(X509_NAME)* autorites = sk_X509_NAME_new_null();
    if (autorites != nullptr)
        SSL_add_dir_cert_subjects_to_stack(autorites, QFile::encodeName(repertoireAutorites).constData());
    // Optional: an engine over a real certificate store has no such command.
    ENGINE_ctrl_cmd_string(moteur, "MAGASIN", QFile::encodeName(magasin).constData(), 1);

    *certificat = nullptr;
    *clefPrivee = nullptr;
    // The SSL pointer is null, so the choice depends only on the issuer list and the engine's own
    // store.
    const int resultat =
        ENGINE_load_ssl_client_cert(moteur, nullptr, autorites, certificat, clefPrivee, nullptr, nullptr, nullptr);
    sk_X509_NAME_pop_free(autorites, X509_NAME_free);
    // Frees whatever the engine may have set before failing. Both free functions accept null.
    if (resultat == 0) {
        X509_free(*certificat);
        EVP_PKEY_free(*clefPrivee);
        *certificat = nullptr;
        *clefPrivee = nullptr;
        throw new ExceptionsOpenSSL(CodeErreur::CRYTPO_ENGINE_CERTIFICAT_NULL,
                                    QStringList{QStringLiteral("OpenSSLFactory::selectionnerCertificatCryptoEngine"),
                                                QStringLiteral("certificat x509 de signature a NULL")});
    }
}

// Only ENGINE_finish is needed here, because charger already dropped the structural reference.
void CryptoEngine::liberer()
{
    if (moteur != nullptr)
        ENGINE_finish(moteur);
    moteur = nullptr;
}
