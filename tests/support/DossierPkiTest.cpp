/*
 * Installs the test PKI once the base data folder exists, points OpenSSLFactory at it either way,
 * and then clears OpenSSL's error queue.
 */
#include "DossierPkiTest.h"

#include "PkiTest.h"

#include "outils/OpenSSLFactory.h"
#include "outils/OpenSSLFactory_base.h"

#include <openssl/err.h>

DossierPkiTest::DossierPkiTest()
{
    m_installe = estValide() && PkiTest::installer(chemin());
    OpenSSLFactory::setRepertoireCertificats(chemin());
    ERR_clear_error();
}

DossierPkiTest::~DossierPkiTest()
{
    OpenSSLFactory_base::liberer();
    OpenSSLFactory::setRepertoireCertificats(QStringLiteral("."));
}

bool DossierPkiTest::estInstalle() const
{
    return m_installe;
}
