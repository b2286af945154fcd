#pragma once

#include "RoleAuthentification.h"

#include <QList>

#include <memory>

class BureauPosteTest;
class RoleFrontal;
class RoleReleveBureau;
class ServeurOperateurTest;

// The whole operator on one test server: front-end, authentication, deposit,
// pickup locations, pickup and registration, around one post office. The
// standalone program runs it as the local sandbox operator; end-to-end tests
// and the benchmark build the same in-process.
//
// Three accounts are opened by default (see comptesExemple): a subscriber who
// sends, a recipient who picks up what is sent to his e-mail, and a
// subscriber without credits who is allowed to overrun them.
class BacASable
{
public:
    std::shared_ptr<BureauPosteTest> bureau;
    std::shared_ptr<RoleFrontal> frontal;
    std::shared_ptr<RoleAuthentification> authentification;
    std::shared_ptr<RoleReleveBureau> releve;

    // Adds every role to the server; opens the accounts given (the default
    // ones when the list is empty).
    static BacASable installer(ServeurOperateurTest& serveur,
                               const QList<RoleAuthentification::Compte>& comptes = {});

    // "abonne@exemple.fr" / "secret" (4711, sends, 100 credits, prepaid
    // letters and registrations allowed), "destinataire@exemple.fr" /
    // "secret" (4712, Éloïse Martin, receives) and "depassement@exemple.fr" /
    // "secret" (4713, sends as the first, without credits: every letter
    // overruns them).
    static QList<RoleAuthentification::Compte> comptesExemple();

    // Registers the certificate of a PEM file as the account's own (issuer
    // and serial number), so that the client's signer check accepts it; false
    // when the file holds no certificate.
    static bool lierCertificat(RoleAuthentification::Compte& compte, const QString& cheminPem);

    // Opens an account: it logs in through the authentication role and
    // receives in its box the letters sent to its login or its e-mail.
    void ouvrirCompte(const RoleAuthentification::Compte& compte) const;
};
