#pragma once

#include "DossierDonneesTest.h"

// A test data folder laid out like an installation of the programs: the test
// PKI's certificate folders and security material (PkiTest::installer), with the
// certificate base folder of OpenSSLFactory set on it. Destruction frees the TLS
// stores and context and sets the base folder back to ".".
//     std::unique_ptr<DossierPkiTest> m_dossier;
//     void init() { m_dossier = std::make_unique<DossierPkiTest>(); QVERIFY(m_dossier->estInstalle()); }
class DossierPkiTest : public DossierDonneesTest
{
public:
    DossierPkiTest();
    ~DossierPkiTest();

    bool estInstalle() const;

private:
    bool m_installe = false;
};
