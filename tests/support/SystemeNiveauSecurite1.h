#pragma once

#include <QtGlobal>

#include <openssl/ssl.h>

// Included by one source of a test program, before any TLS is used: the whole
// program then runs as on a platform whose default TLS security level is 1
// (openssl-niveau-1.cnf). Set during static initialisation, before OpenSSL
// reads its configuration.
namespace
{
[[maybe_unused]] const bool g_systemeNiveauSecurite1 = qputenv("OPENSSL_CONF", QUORVANE_OPENSSL_CONF_NIVEAU_1);

// The level of a context the program has not touched: 1 when the set-up holds.
[[maybe_unused]] int niveauSecuriteParDefaut()
{
    SSL_CTX* contexte = SSL_CTX_new(TLS_method());
    const int niveau = contexte ? SSL_CTX_get_security_level(contexte) : -1;
    SSL_CTX_free(contexte);
    return niveau;
}
} // namespace
