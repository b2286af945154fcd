#pragma once

#include "BacASable.h"
#include "ConfigurationServeurTest.h"
#include "DossierDonneesTest.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

class RoleFrontal;
class ServeurOperateurTest;

// What a test needs to talk TLS to the operator test server on loopback: the
// client's process-wide TLS context opened with the test PKI's client identity
// and server authorities, and server certificates, good and bad.
//
// The "bad" server certificates are made here at set-up time from the test
// PKI's authorities with the openssl command (a few RSA keys, well under a
// second each):
//   AutreHote        chains to the trusted intermediate, but names only
//                    autre.exemple and 127.0.0.2
//   AutoriteInconnue names 127.0.0.1 and localhost, issued by an authority the
//                    client does not trust (sent without its chain: error 20)
class EnvironnementTls
{
public:
    enum class CertificatServeur { Valide, AutreHote, AutoriteInconnue };

    // Installs the PKI's certificate folders into the data folder, opens the
    // client's TLS context, and makes the extra server certificates. Once per
    // test executable (initTestCase), in a data folder of its own or in the
    // test's, which must then outlive this object's use.
    bool preparer(QString* erreur);
    bool preparer(const DossierDonneesTest& dossier, QString* erreur);
    // Drops a data folder of its own (cleanupTestCase).
    void liberer();
    const DossierDonneesTest& dossier() const;

    ConfigurationServeurTest configurationServeur(CertificatServeur certificat) const;
    // A test operator with that certificate, playing the front-end role
    // (the given one, or a new one), started on a free port. Null on failure,
    // with the reason as a warning.
    std::unique_ptr<ServeurOperateurTest> demarrerServeur(CertificatServeur certificat,
                                                          std::shared_ptr<RoleFrontal> frontal = {}) const;
    // The whole sandbox operator (valid certificate, every role, the accounts
    // given or the default ones), started on a free port and declared as the
    // session's only front-end. Null on failure, with the reason as a warning.
    std::unique_ptr<ServeurOperateurTest> demarrerBacASable(BacASable& bac,
                                                            const QList<RoleAuthentification::Compte>& comptes = {}) const;
    // Socket time-out of the exchanges, and a login that stays valid through
    // a test run.
    static void reglerDelaisSession(int timeoutSecondes);

    // Authorities that issued the client identity, for a server that asks for it.
    QString autoritesClients() const;

private:
    bool emettre(const QString& nom, const QString& autorite, const QString& noms, QString* erreur);

    std::unique_ptr<DossierDonneesTest> m_dossierPropre;
    const DossierDonneesTest* m_dossier = nullptr;
    QTemporaryDir m_certificats;
};
