#pragma once

// The set-up of the tests whose sessions talk to the sandbox operator: a data
// folder with the test PKI and the client's TLS context (once per program),
// the operator on loopback over real TLS (each test), and sessions of its
// subscriber. A test case derives from it after QObject and calls it from its
// initTestCase, init and cleanup.
#include "BacASable.h"
#include "DossierDonneesTest.h"
#include "EnvironnementTls.h"
#include "MotDePasseTest.h"
#include "PkiTest.h"
#include "RoleAuthentification.h"
#include "ServeurOperateurTest.h"

#include "exchange/Session.h"
#include "outils/OpenSSLFactory.h"

#include <QList>
#include <QString>

#include <memory>

#include <openssl/x509.h>

class OperateurConnecte
{
public:
    // The sandbox's subscriber, and the test PKI's signing certificate.
    inline static const QString EXPEDITEUR = QStringLiteral("abonne@exemple.fr");
    inline static const QString CERTIFICAT = QStringLiteral("utilisateurs/clair.pem");
    // Credits overrun, prepaid letters and registration allowed.
    static constexpr int DROITS_EXPEDITEUR = 0x1 | 0x10000 | 0x80000;

    // The account of the sandbox's sender, with the certificate above
    // registered as its own.
    static RoleAuthentification::Compte compteExpediteur(int credits, int droits = DROITS_EXPEDITEUR)
    {
        RoleAuthentification::Compte compte = BacASable::comptesExemple().at(0);
        X509* certificat = PkiTest::lireCertificat(CERTIFICAT);
        compte.emetteurCertificat = OpenSSLFactory::extraireEmetteur(certificat);
        compte.numeroSerieCertificat = OpenSSLFactory::extraireNumeroSerie(certificat);
        X509_free(certificat);
        compte.credits = credits;
        compte.droits = droits;
        return compte;
    }

    // That sender, and the sandbox's recipient account.
    static QList<RoleAuthentification::Compte> expediteurEtDestinataire(int credits)
    {
        return {compteExpediteur(credits), BacASable::comptesExemple().at(1)};
    }

    // initTestCase: the data folder, its PKI, the client's TLS context, and
    // the sessions' time-outs. The reason of a failure; empty when none.
    QString preparerOperateur()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        QString erreur;
        if (!m_tls.preparer(*m_dossier, &erreur))
            return erreur.isEmpty() ? QStringLiteral("contexte TLS non préparé") : erreur;
        if (!PkiTest::installer(m_dossier->chemin()))
            return QStringLiteral("PKI de test non installée");
        EnvironnementTls::reglerDelaisSession(5);
        return {};
    }

    // init: the sandbox operator with these accounts (its own when none),
    // the sessions' only front-end.
    bool demarrerOperateur(const QList<RoleAuthentification::Compte>& comptes = {})
    {
        m_serveur = m_tls.demarrerBacASable(m_bac, comptes);
        return bool(m_serveur);
    }

    // cleanup, once the test's sessions are gone.
    void arreterOperateur()
    {
        m_serveur.reset();
        m_bac = BacASable();
    }

    // A session of `login`, logged in as a subscriber.
    static std::unique_ptr<Session> sessionAbonne(const QString& login = EXPEDITEUR, bool isolee = false)
    {
        auto session = std::make_unique<Session>(isolee);
        session->setAbonne(true);
        session->setUtilisateur(login, MotDePasseTest::SECRET.constData(), false);
        return session;
    }

    std::unique_ptr<DossierDonneesTest> m_dossier;
    EnvironnementTls m_tls;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    BacASable m_bac;
};
