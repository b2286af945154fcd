/*
 * Builds the per-test setup for the GenAPI client tests: a data folder, a test HTTPS server whose
 * RouteGenAPI answers both the token path and the API prefix, system settings that point the
 * PREPROD environment at that server, and a tenant folder, and then resets and initialises
 * GenAPI's process-wide connection. Any failed step returns early and leaves m_valide false, so
 * tests check estValide before touching serveur() or route(). The destructor undoes these steps in
 * reverse. JournalProgression and ServiceMuet are scoped helpers: one installs a recording
 * progress factory, the other makes one path hang, and each undoes its change when destroyed.
 */
#include "FixtureGenAPI.h"

#include "PkiTest.h"

#include "exchange/Interruption.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "services/GenAPI.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>

// The fixed text is padded with 'k' to 99 bytes; base64 turns 99 bytes into 99 / 3 × 4 = 132
// characters.
const QByteArray FixtureGenAPI::IDENTIFIANTS =
    QByteArray("identifiant-client-quorvane-test:secret-client-quorvane-test-").leftJustified(99, 'k').toBase64();
const QString FixtureGenAPI::TENANT = QStringLiteral("00123");

FixtureGenAPI::FixtureGenAPI()
    : FixtureGenAPI(std::make_unique<DossierDonneesTest>())
{
}

// Order matters: the authority file and network settings must exist before the server starts, and
// the server must run before its URLs can go into the settings.
FixtureGenAPI::FixtureGenAPI(std::unique_ptr<DossierDonneesTest> dossier)
    : m_dossier(std::move(dossier))
{
    if (!m_dossier->estValide())
        return;
    // The test authority as an installation names it.
    if (!QFile::copy(PkiTest::chemin(QStringLiteral("ac/racine.crt")),
                     m_dossier->fichier(QStringLiteral("config/autorites.pem"))))
        return;
    // The authority file is named relative to the config folder, and the timeout is 10.
    m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationSystemQV.ini"),
                             "[Reseau]\nFichier_Autorites_HTTPS=autorites.pem\nTimeout=10\n");
    // Reloads so that the settings written just above take effect.
    m_dossier->rechargerConfiguration();

    // One route object serves both paths, so the failures it simulates and the tokens it issues
    // are shared between token and API requests.
    m_route = std::make_shared<RouteGenAPI>(IDENTIFIANTS, TENANT);
    m_serveur = std::make_unique<ServeurWebTest>(PkiTest::chemin(QStringLiteral("serveur/chaine.pem")),
                                                 PkiTest::chemin(QStringLiteral("serveur/serveur.key")));
    m_serveur->ajouterRoute(RouteGenAPI::CHEMIN_TOKEN, m_route);
    m_serveur->ajouterRoute(RouteGenAPI::PREFIXE_API, m_route);
    // If the server cannot start, the fixture stays invalid.
    if (!m_serveur->demarrer())
        return;

    // The tenant folder lives in the user's generic data location, outside the throw-away data
    // folder, which is why the destructor removes it explicitly.
    if (!QDir().mkpath(dossierTenants() + QLatin1Char('/') + TENANT))
        return;
    ConfigurationQuorvane::setParametre(QStringLiteral("GenAPI/Config"), QStringLiteral("PREPROD"), CONFIGURATION_SYSTEME);
    ConfigurationQuorvane::setParametre(QStringLiteral("GenAPI/PREPROD/Url_Token"), urlToken(), CONFIGURATION_SYSTEME);
    ConfigurationQuorvane::setParametre(QStringLiteral("GenAPI/PREPROD/Url_Api"), urlApi(), CONFIGURATION_SYSTEME);
    ConfigurationQuorvane::setParametre(QStringLiteral("GenAPI/PREPROD/Identifiants_Client"),
                                        QString::fromLatin1(IDENTIFIANTS), CONFIGURATION_SYSTEME);
    // The reset comes before initialiser so that GenAPI reads these settings and not a previous
    // test's connection.
    GenAPI::reinitialiserConnexion();
    GenAPI::initialiser();
    m_valide = true;
}

FixtureGenAPI::~FixtureGenAPI()
{
    // Clears the connection first, so no token or URL of this test's server outlives it.
    GenAPI::reinitialiserConnexion();
    m_serveur.reset();
    // Removes the whole folder of tenants, including any a test created there.
    QDir(dossierTenants()).removeRecursively();
    m_dossier.reset();
}

void FixtureGenAPI::parametre(const QString& cle, const QString& valeur)
{
    // Writes to the system scope, the same scope as the constructor's settings, so a value written
    // here replaces them.
    ConfigurationQuorvane::setParametre(cle, valeur, CONFIGURATION_SYSTEME);
}

QString FixtureGenAPI::urlToken() const
{
    return m_serveur->url(RouteGenAPI::CHEMIN_TOKEN);
}

QString FixtureGenAPI::urlApi() const
{
    return m_serveur->url(RouteGenAPI::PREFIXE_API);
}

int FixtureGenAPI::requetes(const QString& chemin) const
{
    return m_serveur->nombreRequetes(chemin);
}

// Counts by prefix, unlike requetes, which matches one exact path.
int FixtureGenAPI::requetesApi() const
{
    const QList<EntreeJournalWeb> journal = m_serveur->journal();
    return int(std::count_if(journal.cbegin(), journal.cend(),
                             [](const EntreeJournalWeb& e) { return e.chemin.startsWith(RouteGenAPI::PREFIXE_API); }));
}

QString FixtureGenAPI::dossierTenants()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/GenApi/Authentification");
}

namespace
{
// Appends one line per call to the shared journal and keeps ouvertes as the number of windows
// shown and not yet closed.
class ProgressionJournalisee final : public ProgressionChargement
{
public:
    explicit ProgressionJournalisee(JournalProgression& journal)
        : m_journal(journal)
    {
    }
    void afficher(const QString& titre, const QString& libelle, int minimum, int maximum) override
    {
        ++m_journal.ouvertes;
        m_journal.evenements << QStringLiteral("afficher|%1|%2|%3|%4").arg(titre, libelle).arg(minimum).arg(maximum);
    }
    void setLibelle(const QString& libelle) override { m_journal.evenements << QStringLiteral("libelle|") + libelle; }
    void setPlage(int minimum, int maximum) override
    {
        m_journal.evenements << QStringLiteral("plage|%1|%2").arg(minimum).arg(maximum);
    }
    // The value is logged before pendantValeur runs, so the callback sees the event that triggered
    // it.
    void setValeur(int valeur) override
    {
        m_journal.evenements << QStringLiteral("valeur|%1").arg(valeur);
        if (m_journal.pendantValeur)
            m_journal.pendantValeur();
    }
    void fermer() override
    {
        --m_journal.ouvertes;
        m_journal.evenements << QStringLiteral("fermer");
    }

private:
    // The journal must outlive every window this factory created.
    JournalProgression& m_journal;
};
} // namespace

JournalProgression::JournalProgression()
{
    // Every progression created while this journal lives records into it, through the captured
    // this.
    ProgressionChargement::setFabrique([this]() { return std::make_unique<ProgressionJournalisee>(*this); });
}

JournalProgression::~JournalProgression()
{
    // Clearing the factory keeps later progressions from pointing at a destroyed journal.
    ProgressionChargement::setFabrique(nullptr);
}

// The 60 s time-out outlasts the 15 s block, so during the block only an interruption ends the
// wait.
ServiceMuet::ServiceMuet(FixtureGenAPI& fixture, const QString& chemin) : m_fixture(fixture)
{
    m_fixture.parametre(ClesConfiguration::RESEAU_TIMEOUT, QStringLiteral("60"));
    m_fixture.route().setDelaiBlocageMs(15000);
    m_fixture.route().definirPanne(chemin, RouteGenAPI::BLOCAGE);
}

ServiceMuet::~ServiceMuet()
{
    // The failures are removed first, then the stop token is reset for later tests.
    m_fixture.route().retirerPannes();
    Interruption::processus().reinitialiser();
}
