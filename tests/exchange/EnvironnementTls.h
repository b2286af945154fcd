#pragma once

#include "ConfigurationServeurTest.h"
#include "DossierDonneesTest.h"

#include <QString>
#include <QTemporaryDir>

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
    // client's TLS context, and makes the extra server certificates.
    bool preparer(const DossierDonneesTest& dossier, QString* erreur);

    ConfigurationServeurTest configurationServeur(CertificatServeur certificat) const;
    // Authorities that issued the client identity, for a server that asks for it.
    QString autoritesClients() const;

private:
    bool emettre(const QString& nom, const QString& autorite, const QString& noms, QString* erreur);

    QTemporaryDir m_certificats;
};
