#pragma once

#include "DossierDonneesTest.h"
#include "RouteGenAPI.h"
#include "ServeurWebTest.h"

#include "services/ProgressionChargement.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The notarial service's tests: a throw-away data folder whose system settings
// choose "PREPROD" on the loopback test server (RouteGenAPI, test PKI), the
// tenant folder "00123" in the generic data folder, and GenAPI's connection
// reset and initialised. One per test function.
class FixtureGenAPI
{
public:
    // The Basic credential as issued: 132 base64 characters.
    static const QByteArray IDENTIFIANTS;
    static const QString TENANT;

    FixtureGenAPI();
    // Over a data folder of the caller's kind (a screen test's, with pictures).
    explicit FixtureGenAPI(std::unique_ptr<DossierDonneesTest> dossier);
    ~FixtureGenAPI();

    bool estValide() const { return m_valide; }
    DossierDonneesTest& dossier() { return *m_dossier; }
    ServeurWebTest& serveur() { return *m_serveur; }
    RouteGenAPI& route() { return *m_route; }

    // Writes one system setting and reads the configuration again.
    void parametre(const QString& cle, const QString& valeur);
    // "<url>/Authorization/OAuth/Token" and "<url>/actes/" of the test server.
    QString urlToken() const;
    QString urlApi() const;
    // Requests received for exactly that path (as sent, percent-encoded).
    int requetes(const QString& chemin) const;
    // Requests received under "/actes/".
    int requetesApi() const;
    // The folder holding the tenant folders.
    static QString dossierTenants();

private:
    std::unique_ptr<DossierDonneesTest> m_dossier;
    std::unique_ptr<ServeurWebTest> m_serveur;
    std::shared_ptr<RouteGenAPI> m_route;
    bool m_valide = false;
};

// The service silent on one path for 15 s (the time-out raised to 60 s so
// that only a stop ends the wait) while it lives; then it answers again and
// the process has its stop token back.
class ServiceMuet
{
public:
    ServiceMuet(FixtureGenAPI& fixture, const QString& chemin);
    ~ServiceMuet();
    ServiceMuet(const ServiceMuet&) = delete;
    ServiceMuet& operator=(const ServiceMuet&) = delete;

private:
    FixtureGenAPI& m_fixture;
};

// Records what the progress windows are told, one line per call:
// "afficher|<title>|<label>|<min>|<max>", "libelle|<label>", "plage|<min>|<max>",
// "valeur|<value>", "fermer". Installed while it lives.
class JournalProgression
{
public:
    JournalProgression();
    ~JournalProgression();

    QStringList evenements;
    // Windows shown and not closed yet.
    int ouvertes = 0;
    // Called at every value set: a user acting while a load lets events through.
    std::function<void()> pendantValeur;
};
