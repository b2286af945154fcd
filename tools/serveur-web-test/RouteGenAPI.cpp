/*
 * Imitates an OAuth-protected notarial API over the fixed data set. A POST to the token path
 * checks the Basic credentials, the tenant header and an exact form body, then issues a random
 * bearer token and remembers its expiry. Requests under "/actes/" need GET, an unexpired bearer
 * and the tenant, and are routed by decoded path segments to paged folder lists, searches, party
 * details or document PDFs. A fault chosen per decoded path can alter the token, strip list fields
 * or replace the whole answer. Faults, the stall delay and the token tables share one mutex.
 */
#include "RouteGenAPI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QUrl>

const QString RouteGenAPI::CHEMIN_TOKEN = QStringLiteral("/Authorization/OAuth/Token");
const QString RouteGenAPI::PREFIXE_API = QStringLiteral("/actes/");
// The grant and the eleven scopes, blanks as %20 and colons as %3A.
const QByteArray RouteGenAPI::CORPS_TOKEN =
    "grant_type=client_credentials&scope=actes.document%3Aread%20actes.client%3Aread%20actes.client.links%3Aread"
    "%20actes.partenaire%3Aread%20actes.partenaire.links%3Aread%20actes.sousdossier%3Aread"
    "%20actes.sousdossier.links%3Aread%20actes.immeuble%3Aread%20actes.client.document%3Awrite"
    "%20actes.sousdossier.document%3Awrite%20actes.document%3Awrite";

namespace
{
// Both the "expires_in" value sent and the server-side lifetime of a token, unless an expiration
// fault changes them.
constexpr int VALIDITE_TOKEN_SECONDES = 3600;

// Compact body of the form {"error":"not_found"}.
ReponseWeb erreurJson(int statut, const QString& erreur)
{
    return ReponseWeb::json(statut, QJsonDocument(QJsonObject{{QStringLiteral("error"), erreur}}).toJson(QJsonDocument::Compact));
}

ReponseWeb reponseJson(const QJsonObject& objet)
{
    return ReponseWeb::json(200, QJsonDocument(objet).toJson(QJsonDocument::Compact));
}

// The items of a list, the last one without `cleRetiree` under LISTES_INEGALES.
QJsonObject liste(QJsonArray items, RouteGenAPI::Panne panne, const QString& cleRetiree)
{
    // Only the last item loses the key, so a client sees items of unequal shape; an empty list is
    // left as it is.
    if (panne == RouteGenAPI::LISTES_INEGALES && !items.isEmpty()) {
        QJsonObject dernier = items.last().toObject();
        dernier.remove(cleRetiree);
        items.replace(items.size() - 1, dernier);
    }
    return QJsonObject{{QStringLiteral("items"), items}};
}

// A missing, non-numeric or negative value gives the default: "start=-5" gives 0, and "length=abc"
// gives whatever default the caller passed.
int entier(const QMap<QString, QString>& parametres, const QString& cle, int defaut)
{
    bool ok = false;
    const int valeur = parametres.value(cle).toInt(&ok);
    return ok && valeur >= 0 ? valeur : defaut;
}

QMap<QString, QString> lireParametres(const QByteArray& requete)
{
    QMap<QString, QString> parametres;
    // Only %XX sequences are decoded, so a "+" stays a "+". A pair without "=" or with an empty
    // name is skipped, and a repeated name keeps its last value.
    for (const QByteArray& paire : requete.split('&')) {
        const qsizetype egal = paire.indexOf('=');
        if (egal <= 0)
            continue;
        // The client encodes its texts in ISO-8859-15: accents removed, ASCII.
        parametres.insert(QString::fromLatin1(QByteArray::fromPercentEncoding(paire.left(egal))),
                          QString::fromLatin1(QByteArray::fromPercentEncoding(paire.mid(egal + 1))));
    }
    return parametres;
}
} // namespace

// The credentials are compared, byte for byte, with what follows "Basic " in the Authorization
// header.
RouteGenAPI::RouteGenAPI(const QByteArray& identifiants, const QString& tenant)
    : m_identifiants(identifiants)
    , m_tenant(tenant)
{
}

void RouteGenAPI::definirPanne(const QString& chemin, Panne panne)
{
    QMutexLocker verrou(&m_verrou);
    m_pannes.insert(chemin, panne);
}

void RouteGenAPI::retirerPannes()
{
    QMutexLocker verrou(&m_verrou);
    m_pannes.clear();
}

void RouteGenAPI::setDelaiBlocageMs(int delai)
{
    QMutexLocker verrou(&m_verrou);
    m_delaiBlocageMs = delai;
}

// Every known token ends now; the check on API calls needs the end strictly later than now, so all
// of them are refused at once. The list of issued tokens is left unchanged.
void RouteGenAPI::expirerTokens()
{
    QMutexLocker verrou(&m_verrou);
    const QDateTime maintenant = QDateTime::currentDateTimeUtc();
    for (QDateTime& fin : m_tokens)
        fin = maintenant;
}

// A copy of every token issued, in order, expired ones included.
QStringList RouteGenAPI::tokensEmis() const
{
    QMutexLocker verrou(&m_verrou);
    return m_tokensEmis;
}

ReponseWeb RouteGenAPI::repondre(const RequeteWeb& requete)
{
    const QString chemin = QUrl::fromPercentEncoding(requete.chemin.toLatin1());
    Panne panne = AUCUNE;
    int delaiBlocage = 0;
    {
        QMutexLocker verrou(&m_verrou);
        panne = m_pannes.value(chemin, AUCUNE);
        delaiBlocage = m_delaiBlocageMs;
    }

    ReponseWeb reponse;
    // The token path is matched exactly on the decoded path, while the API prefix below is tested
    // on the raw path.
    if (chemin == CHEMIN_TOKEN) {
        reponse = repondreToken(requete, panne);
    } else if (requete.chemin.startsWith(PREFIXE_API)) {
        const QByteArray bearer = requete.entete("Authorization");
        bool tokenValide = false;
        // "Bearer " is seven characters, so mid(7) is the token. An unknown token yields an
        // invalid date and is refused.
        if (bearer.startsWith("Bearer ")) {
            QMutexLocker verrou(&m_verrou);
            const QDateTime fin = m_tokens.value(QString::fromLatin1(bearer.mid(7)));
            tokenValide = fin.isValid() && fin > QDateTime::currentDateTimeUtc();
        }
        const bool tenantValide = QString::fromUtf8(requete.entete("tenantId")) == m_tenant;
        const QString note = QStringLiteral("token: ") + (tokenValide ? QStringLiteral("oui") : QStringLiteral("non"))
                             + QStringLiteral(", tenant: ") + (tenantValide ? QStringLiteral("oui") : QStringLiteral("non"));
        // The method is checked before authorisation, so a POST without a token gets 405, not 401.
        if (requete.methode != "GET") {
            reponse = erreurJson(405, QStringLiteral("method_not_allowed"));
        } else if (!tokenValide || !tenantValide) {
            reponse = erreurJson(401, QStringLiteral("invalid_token"));
        } else {
            // Each segment decoded on its own: an encoded "/" stays inside its identifier.
            QStringList segments;
            // "/actes/api/v1/sousdossiers/SD%20012%2Fb/documents/" gives "api", "v1",
            // "sousdossiers", "SD 012/b", "documents" and "". The trailing slash yields the empty
            // last segment that several routes require.
            for (const QString& brut : requete.chemin.mid(PREFIXE_API.size()).split(QLatin1Char('/')))
                segments << QUrl::fromPercentEncoding(brut.toLatin1());
            reponse = repondreApi(segments, lireParametres(requete.requete), panne);
        }
        // The note records both checks even when the answer is 405 or 401.
        reponse.note = note;
    } else {
        reponse = erreurJson(404, QStringLiteral("not_found"));
    }

    // Faults are applied after the normal answer has been built. On the token path a token is
    // therefore still issued and stored even when JSON_404, PAGE_500, CONNEXION_COUPEE or BLOCAGE
    // replaces or withholds the answer. BLOCAGE announces the whole length, sends no body byte and
    // stays silent for the delay.
    switch (panne) {
    case JSON_404:
        reponse = erreurJson(404, QStringLiteral("not_found"));
        break;
    case PAGE_500:
        reponse = ReponseWeb::pageErreur(500);
        break;
    case CONNEXION_COUPEE:
        reponse.sansReponse = true;
        break;
    case BLOCAGE:
        reponse.octetsAvantCoupure = 0;
        reponse.blocageMs = delaiBlocage;
        break;
    default:
        break;
    }
    return reponse;
}

ReponseWeb RouteGenAPI::repondreToken(const RequeteWeb& requete, Panne panne)
{
    const bool identifiantsValides = requete.entete("Authorization") == "Basic " + m_identifiants;
    const bool tenantValide = QString::fromUtf8(requete.entete("tenantId")) == m_tenant;
    // The body must equal the fixed grant and scope string exactly, and the Content-Type must be
    // exactly the form type, with no charset parameter.
    const bool corpsValide = requete.corps == CORPS_TOKEN
                             && requete.entete("Content-Type") == "application/x-www-form-urlencoded";
    const QString note = QStringLiteral("identifiants: ") + (identifiantsValides ? QStringLiteral("oui") : QStringLiteral("non"))
                         + QStringLiteral(", tenant: ") + (tenantValide ? QStringLiteral("oui") : QStringLiteral("non"))
                         + QStringLiteral(", corps: ") + (corpsValide ? QStringLiteral("oui") : QStringLiteral("non"));
    ReponseWeb reponse;
    // Checks run in order: method gives 405, credentials give 401 invalid_client, then tenant or
    // body give 400 invalid_request.
    if (requete.methode != "POST") {
        reponse = erreurJson(405, QStringLiteral("method_not_allowed"));
    } else if (!identifiantsValides) {
        reponse = erreurJson(401, QStringLiteral("invalid_client"));
    } else if (!tenantValide || !corpsValide) {
        reponse = erreurJson(400, QStringLiteral("invalid_request"));
    } else {
        QString token;
        // Under JETON_VIDE the access token is empty and is never stored, so a later "Bearer "
        // with nothing after it finds no expiry and is refused.
        if (panne != JETON_VIDE) {
            QRandomGenerator* hasard = QRandomGenerator::system();
            // 32 random bytes in unpadded base64url make a 43-character token.
            QByteArray octets(32, '\0');
            for (char& octet : octets)
                octet = char(hasard->bounded(256));
            token = QString::fromLatin1(octets.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        }
        // Under EXPIRATION_ABC the client receives "abc", but the server still keeps the token for
        // 3600 s. Under EXPIRATION_600 both the value sent and the server-side lifetime become
        // 600.
        QJsonValue expiration = VALIDITE_TOKEN_SECONDES;
        int secondes = VALIDITE_TOKEN_SECONDES;
        if (panne == EXPIRATION_600) {
            expiration = secondes = 600;
        } else if (panne == EXPIRATION_ABC) {
            expiration = QStringLiteral("abc");
        }
        if (!token.isEmpty()) {
            QMutexLocker verrou(&m_verrou);
            m_tokens.insert(token, QDateTime::currentDateTimeUtc().addSecs(secondes));
            m_tokensEmis << token;
        }
        reponse = reponseJson(QJsonObject{{QStringLiteral("access_token"), token},
                                          {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                          {QStringLiteral("expires_in"), expiration}});
    }
    reponse.note = note;
    return reponse;
}

ReponseWeb RouteGenAPI::page(const QList<const JeuDonneesGenAPI::SousDossier*>& dossiers,
                             const QMap<QString, QString>& parametres, Panne panne) const
{
    // With 120 folders, start=115 and length=10 give items 115 to 119, with count 5, start 115 and
    // total 120. A start past the end, or length=0, gives no items.
    const int debut = entier(parametres, QStringLiteral("start"), 0);
    const int longueur = entier(parametres, QStringLiteral("length"), 10);
    QJsonArray items;
    for (qsizetype i = debut; i < dossiers.size() && i < qsizetype(debut) + longueur; ++i) {
        items.append(QJsonObject{{QStringLiteral("id"), dossiers.at(i)->id},
                                 {QStringLiteral("intitule"), dossiers.at(i)->intitule},
                                 {QStringLiteral("dateCreation"), dossiers.at(i)->dateCreation}});
    }
    // count is taken from the untouched item array, so it stays equal to the number of items even
    // when the last one loses "intitule".
    QJsonObject objet = liste(items, panne, QStringLiteral("intitule"));
    objet.insert(QStringLiteral("count"), items.size());
    objet.insert(QStringLiteral("start"), debut);
    // Under SANS_TOTAL "total" is left out, so a client cannot tell from the answer how many pages
    // remain.
    if (panne != SANS_TOTAL)
        objet.insert(QStringLiteral("total"), dossiers.size());
    return reponseJson(objet);
}

ReponseWeb RouteGenAPI::repondreApi(const QStringList& segments, const QMap<QString, QString>& parametres,
                                    Panne panne) const
{
    const ReponseWeb introuvable = erreurJson(404, QStringLiteral("not_found"));
    // After "/actes/", the path must begin with "api/v1" followed by at least one more segment.
    if (segments.size() < 3 || segments.at(0) != QLatin1String("api") || segments.at(1) != QLatin1String("v1"))
        return introuvable;
    const QStringList s = segments.mid(2);
    const QString texte = parametres.value(QStringLiteral("search"));

    // Identifiers that name no folder are skipped silently, so total counts only known folders.
    const auto dossiersDe = [this](const QStringList& ids) {
        QList<const JeuDonneesGenAPI::SousDossier*> dossiers;
        for (const QString& id : ids) {
            if (const JeuDonneesGenAPI::SousDossier* dossier = m_donnees.sousDossier(id))
                dossiers << dossier;
        }
        return dossiers;
    };
    // Paged like folder lists with the same start and length rules, but items carry only "id" and
    // LISTES_INEGALES does not apply.
    const auto listeIds = [&](const QStringList& ids) {
        QJsonArray items;
        for (const QString& id : ids)
            items.append(QJsonObject{{QStringLiteral("id"), id}});
        const int debut = entier(parametres, QStringLiteral("start"), 0);
        QJsonArray page;
        for (qsizetype i = debut; i < items.size() && i < qsizetype(debut) + entier(parametres, QStringLiteral("length"), 10); ++i)
            page.append(items.at(i));
        QJsonObject objet{{QStringLiteral("items"), page}, {QStringLiteral("count"), page.size()},
                          {QStringLiteral("start"), debut}};
        if (panne != SANS_TOTAL)
            objet.insert(QStringLiteral("total"), items.size());
        return reponseJson(objet);
    };

    // The trailing slash is required: "sousdossiers/" splits into "sousdossiers" and "", while
    // "sousdossiers" alone falls through to 404.
    if (s == QStringList{QStringLiteral("sousdossiers"), QString()}) {
        QList<const JeuDonneesGenAPI::SousDossier*> dossiers;
        for (const JeuDonneesGenAPI::SousDossier& dossier : m_donnees.sousDossiers())
            dossiers << &dossier;
        return page(dossiers, parametres, panne);
    }
    if (s == QStringList{QStringLiteral("sousdossiers"), QStringLiteral("search"), QString()})
        return page(dossiersDe(m_donnees.rechercherSousDossiers(texte)), parametres, panne);
    if (s == QStringList{QStringLiteral("clients"), QStringLiteral("search"), QString()})
        return listeIds(m_donnees.rechercherClients(texte));
    if (s == QStringList{QStringLiteral("partenaires"), QStringLiteral("search"), QString()})
        return listeIds(m_donnees.rechercherPartenaires(texte));

    // A client's or partner's folders are listed only when that party exists in the data set; an
    // unknown identifier gets 404 rather than an empty list.
    if (s.size() == 4 && s.at(2) == QLatin1String("sousdossiers") && s.at(3).isEmpty()) {
        if (s.at(0) == QLatin1String("clients")
            && (!m_donnees.clientPhysique(s.at(1)).isEmpty() || !m_donnees.clientMoral(s.at(1)).isEmpty()))
            return page(dossiersDe(m_donnees.sousDossiersDuClient(s.at(1))), parametres, panne);
        if (s.at(0) == QLatin1String("partenaires") && !m_donnees.partenaire(s.at(1)).isEmpty())
            return page(dossiersDe(m_donnees.sousDossiersDuPartenaire(s.at(1))), parametres, panne);
        return introuvable;
    }

    if (s.size() >= 3 && s.at(0) == QLatin1String("sousdossiers")) {
        const JeuDonneesGenAPI::SousDossier* dossier = m_donnees.sousDossier(s.at(1));
        if (!dossier)
            return introuvable;
        // Only length is honoured, and start is always 0. For SD010, length=25 gives the first 25
        // documents, count 25, start 0 and total 60. Document identifiers use ranks from 1.
        if (s.size() == 4 && s.at(2) == QLatin1String("documents") && s.at(3).isEmpty()) {
            const int longueur = entier(parametres, QStringLiteral("length"), 10);
            QJsonArray items;
            for (int i = 0; i < dossier->documents.size() && i < longueur; ++i) {
                items.append(QJsonObject{{QStringLiteral("id"), m_donnees.idDocument(*dossier, i + 1)},
                                         {QStringLiteral("intitule"), dossier->documents.at(i)}});
            }
            QJsonObject objet = liste(items, panne, QStringLiteral("intitule"));
            objet.insert(QStringLiteral("count"), items.size());
            objet.insert(QStringLiteral("start"), 0);
            if (panne != SANS_TOTAL)
                objet.insert(QStringLiteral("total"), dossier->documents.size());
            return reponseJson(objet);
        }
        // Parties of a folder are not paged and carry neither count nor total; LISTES_INEGALES
        // removes "typeComparant" from the last one.
        if (s.size() == 3 && s.at(2) == QLatin1String("comparants")) {
            QJsonArray items;
            for (const auto& comparant : dossier->comparants) {
                items.append(QJsonObject{{QStringLiteral("id"), comparant.first},
                                         {QStringLiteral("typeComparant"), comparant.second}});
            }
            return reponseJson(liste(items, panne, QStringLiteral("typeComparant")));
        }
        // The partner list is never paged or altered by a fault from this method.
        if (s.size() == 3 && s.at(2) == QLatin1String("partenaires")) {
            QJsonArray items;
            for (const QString& id : dossier->partenaires)
                items.append(QJsonObject{{QStringLiteral("id"), id}});
            return reponseJson(QJsonObject{{QStringLiteral("items"), items}});
        }
        return introuvable;
    }

    // The party kind in the path is matched case-sensitively, and an empty detail means the party
    // is unknown, so the request falls through.
    QJsonObject partie;
    if (s.size() == 3 && s.at(0) == QLatin1String("clients") && s.at(1) == QLatin1String("ClientsPhysiques"))
        partie = m_donnees.clientPhysique(s.at(2));
    else if (s.size() == 3 && s.at(0) == QLatin1String("clients") && s.at(1) == QLatin1String("ClientsMoraux"))
        partie = m_donnees.clientMoral(s.at(2));
    else if (s.size() == 2 && s.at(0) == QLatin1String("partenaires"))
        partie = m_donnees.partenaire(s.at(1));
    if (!partie.isEmpty())
        return reponseJson(partie);

    // The document must exist, and its data is served as a PDF with status 200.
    if (s.size() == 3 && s.at(0) == QLatin1String("documents") && s.at(2) == QLatin1String("data")
        && m_donnees.existeDocument(s.at(1))) {
        return ReponseWeb::contenu(JeuDonneesGenAPI::contenuDocument(s.at(1)), "application/pdf");
    }
    return introuvable;
}
