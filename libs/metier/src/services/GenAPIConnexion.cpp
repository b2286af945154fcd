// The class-level connection of GenAPI: configuration, tenant, token, and the
// requests made with them.
#include "services/GenAPI.h"

#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Parseur.h"
#include "outils/Trace.h"
#include "services/OutilsJson.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace
{
// Renewal margin: a token with less validity left is asked for again.
constexpr int MARGE_RENOUVELLEMENT_SECONDES = 600;

// Counts the GardeChargement objects alive; estChargementEnCours reads it as "a load is running"
// while above zero, so nested guards keep it true until the outermost one ends.
int g_chargementsEnCours = 0;

// What a trace or an error may say of a URL: a query may carry search texts.
QString urlSansRequete(const QString& url)
{
    const qsizetype fin = url.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    return fin < 0 ? url : url.left(fin);
}

// An optional sign and decimal digits within the signed 32-bit range. Tested
// here rather than by the integer parser, whose error would trace every other
// folder name.
bool estEntier32(const QString& texte)
{
    // The pattern rejects blanks, decimal points and other text before toInt is tried; toInt then
    // rejects what fits the pattern but not 32 bits, so "12" passes and "99999999999" does not.
    static const QRegularExpression forme(QStringLiteral("^[+-]?[0-9]+$"));
    if (!forme.match(texte).hasMatch())
        return false;
    bool ok = false;
    texte.toInt(&ok, 10);
    return ok;
}
} // namespace

const QString GenAPI::PORTEE_TOKEN = QStringLiteral(
    "actes.document:read actes.client:read actes.client.links:read actes.partenaire:read "
    "actes.partenaire.links:read actes.sousdossier:read actes.sousdossier.links:read actes.immeuble:read "
    "actes.client.document:write actes.sousdossier.document:write actes.document:write");

// Shared by every object: an empty urlToken means the service is not configured, and token and
// expirationToken are set and cleared together.
QString GenAPI::urlToken;
QString GenAPI::urlApi;
QString GenAPI::identifiantsClient;
QString GenAPI::tenantId;
QString GenAPI::token;
QDateTime GenAPI::expirationToken;

void GenAPI::initialiser()
{
    // Any value other than the two environments returns before any static member is touched, so an
    // earlier configuration stays as it was.
    const QString environnement =
        ConfigurationQuorvane::getParametre(ClesConfiguration::GEN_API_CONFIG, CONFIGURATION_SYSTEME);
    QString cleToken;
    QString cleApi;
    QString cleIdentifiants;
    if (environnement == QLatin1String("PREPROD")) {
        cleToken = ClesConfiguration::GEN_API_PREPROD_URL_TOKEN;
        cleApi = ClesConfiguration::GEN_API_PREPROD_URL_API;
        cleIdentifiants = ClesConfiguration::GEN_API_PREPROD_IDENTIFIANTS_CLIENT;
    } else if (environnement == QLatin1String("PROD")) {
        cleToken = ClesConfiguration::GEN_API_PROD_URL_TOKEN;
        cleApi = ClesConfiguration::GEN_API_PROD_URL_API;
        cleIdentifiants = ClesConfiguration::GEN_API_PROD_IDENTIFIANTS_CLIENT;
    } else {
        return;
    }
    // All three settings are trimmed and all three are required; when one is empty nothing is
    // assigned.
    const QString lienToken = ConfigurationQuorvane::getParametre(cleToken, CONFIGURATION_SYSTEME).trimmed();
    QString lienApi = ConfigurationQuorvane::getParametre(cleApi, CONFIGURATION_SYSTEME).trimmed();
    const QString identifiants = ConfigurationQuorvane::getParametre(cleIdentifiants, CONFIGURATION_SYSTEME).trimmed();
    if (lienToken.isEmpty() || lienApi.isEmpty() || identifiants.isEmpty()) {
        Trace::tracer(QStringLiteral("GenAPI::initialiser - configuration ") + environnement + QStringLiteral(" incomplete"));
        return;
    }
    // The request paths follow the base URL without a slash of their own.
    if (!lienApi.endsWith(QLatin1Char('/')))
        lienApi += QLatin1Char('/');
    // Assigned only after every check has passed, so a partial configuration is never visible; the
    // tenant is looked up last.
    urlToken = lienToken;
    urlApi = lienApi;
    identifiantsClient = identifiants;
    chercherTenant();
}

void GenAPI::chercherTenant()
{
    const QDir dossier(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                       + QStringLiteral("/GenApi/Authentification"));
    if (!dossier.exists())
        return;
    // Only directories, in name order; the first whose name is a 32-bit integer wins. For "12",
    // "7" and "abc", "12" sorts first and is taken. When none fits, tenantId keeps its previous
    // value.
    const QStringList noms = dossier.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& nom : noms) {
        if (estEntier32(nom)) {
            tenantId = nom;
            Trace::tracer(QStringLiteral("tenantId ") + tenantId);
            return;
        }
    }
}

void GenAPI::oublierToken()
{
    token.clear();
    expirationToken = QDateTime();
}

// Without a token URL nothing is sent and the old token is dropped, so getToken then returns
// empty.
bool GenAPI::demanderToken()
{
    if (urlToken.isEmpty()) {
        Trace::tracer(QStringLiteral("GenAPI::demanderToken - service non configure"));
        oublierToken();
        return false;
    }
    CurlFactory curl;
    const CurlFactory::Valeurs entetes{{QStringLiteral("Authorization"), QStringLiteral("Basic ") + identifiantsClient},
                                       {QStringLiteral("tenantId"), tenantId}};
    const CurlFactory::Valeurs champs{{QStringLiteral("grant_type"), QStringLiteral("client_credentials")},
                                      {QStringLiteral("scope"), PORTEE_TOKEN}};
    const QString reponse = curl.requetePost(urlToken, entetes, champs);

    // A refused renewal clears the token, so a stale one is never used after the service has said
    // no.
    const int statut = curl.getStatutHttp();
    if (statut < 200 || statut > 299) {
        Trace::tracer(QStringLiteral("GenAPI::demanderToken - refus du service, statut HTTP ") + QString::number(statut));
        oublierToken();
        return false;
    }
    // An empty path reads "access_token" at the top level of the JSON answer.
    const QString nouveau = valeurJsonChemin(reponse, QStringList(), QStringLiteral("access_token"));
    if (nouveau.isEmpty()) {
        oublierToken();
        return false;
    }
    // Parsed before anything is stored, so token and expiry change together. With "expires_in" at
    // 3600 the expiry is one hour ahead, and getToken renews once less than 600 seconds remain,
    // after about fifty minutes.
    int secondes = 0;
    try {
        secondes = Parseur::atoi(valeurJsonChemin(reponse, QStringList(), QStringLiteral("expires_in")));
    } catch (ExceptionsQuorvane*) {
        // A token whose end is unknown would never be renewed.
        oublierToken();
        throw;
    }
    token = nouveau;
    expirationToken = QDateTime::currentDateTime().addSecs(secondes);
    Trace::tracer(QStringLiteral("token trouvé, validité: ") + expirationToken.toString(Qt::TextDate));
    return true;
}

QString GenAPI::getToken()
{
    // Example: an expiry at 10:05 seen at 09:56 gives 10:05 < 10:06, so a new token is asked for.
    // The exceptions are allocated with new and deleted here, and any failure leaves the token
    // empty rather than stale.
    if (token.isEmpty() || expirationToken < QDateTime::currentDateTime().addSecs(MARGE_RENOUVELLEMENT_SECONDES)) {
        try {
            demanderToken();
        } catch (ExceptionsQuorvane* e) {
            delete e;
            oublierToken();
        }
    }
    return token;
}

bool GenAPI::estConnecte()
{
    // Only emptiness is tested, so an expired token still counts as connected until getToken
    // renews or clears it.
    return !token.isEmpty();
}

QString GenAPI::getTenantId()
{
    return tenantId;
}

QString GenAPI::getUrlApi()
{
    return urlApi;
}

QDateTime GenAPI::getExpirationToken()
{
    return expirationToken;
}

void GenAPI::reinitialiserConnexion()
{
    urlToken.clear();
    urlApi.clear();
    identifiantsClient.clear();
    tenantId.clear();
    oublierToken();
}

CurlFactory::Valeurs GenAPI::getEntetesApi()
{
    // This may itself send a token request. The 403 raised on an empty token is allocated with new
    // and must be deleted by whoever catches it.
    const QString jeton = getToken();
    if (jeton.isEmpty()) {
        throw new ExceptionsQuorvane(CodeErreur::SERVICE_DROITS,
                                     QStringList{QStringLiteral("GenAPI::getEntetesApi"),
                                                 QStringLiteral("aucun jeton d'accès : requête non envoyée")});
    }
    return CurlFactory::Valeurs{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + jeton},
                                {QStringLiteral("tenantId"), tenantId}};
}

void GenAPI::verifierStatutHttp(int statut, const QString& fonction, const QString& url)
{
    // Both bounds are inclusive: 204 passes, while 301, 404, or 0 when no status came back, raise
    // 1200.
    if (statut >= 200 && statut <= 299)
        return;
    throw new ExceptionsQuorvane(CodeErreur::CURL_ERREUR,
                                 QStringList{fonction, QStringLiteral("Statut HTTP = ") + QString::number(statut),
                                             QStringLiteral("url: ") + urlSansRequete(url)});
}

QString GenAPI::requeteApi(const QString& chemin, const QString& fonction)
{
    // The headers come first, so without a token the request is never sent. `chemin` is appended
    // as it stands to a base that initialiser ended with '/', so it must not start with a slash.
    const CurlFactory::Valeurs entetes = getEntetesApi();
    const QString url = urlApi + chemin;
    CurlFactory curl;
    const QString reponse = curl.requeteGet(url, entetes, CurlFactory::Valeurs());
    verifierStatutHttp(curl.getStatutHttp(), fonction, url);
    return reponse;
}

QString GenAPI::segmentUrl(const QString& identifiant)
{
    // The default exclusions keep only unreserved characters, so "a/b c" becomes "a%2Fb%20c"; the
    // result is ASCII, which Latin-1 carries unchanged.
    return QString::fromLatin1(QUrl::toPercentEncoding(identifiant));
}

bool GenAPI::estChargementEnCours()
{
    return g_chargementsEnCours > 0;
}

GenAPI::GardeChargement::GardeChargement()
{
    ++g_chargementsEnCours;
}

GenAPI::GardeChargement::~GardeChargement()
{
    --g_chargementsEnCours;
}
