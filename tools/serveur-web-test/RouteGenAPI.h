#pragma once

#include "JeuDonneesGenAPI.h"
#include "RouteWeb.h"

#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QString>

// The notarial document service on the test server, over JeuDonneesGenAPI:
//   POST /Authorization/OAuth/Token   the client-credentials grant: checks the
//                                     Basic credential, "tenantId" and the exact
//                                     form body; a fresh token, or 401 JSON
//   GET  /actes/api/v1/...            the folders, documents, parties and
//                                     searches, "count/start/total" on paged
//                                     lists; 401 JSON for a missing, unknown or
//                                     expired bearer token or a wrong tenant
// Faults are chosen per path, the path as decoded (the tenth folder's
// documents: "/actes/api/v1/sousdossiers/SD010/documents/"). The note of each
// request in the server's log says whether the credential or the token
// matched, never their values.
//
//     auto genapi = std::make_shared<RouteGenAPI>(identifiants, QStringLiteral("00123"));
//     serveur.ajouterRoute(RouteGenAPI::CHEMIN_TOKEN, genapi);
//     serveur.ajouterRoute(RouteGenAPI::PREFIXE_API, genapi);
class RouteGenAPI : public RouteWeb
{
public:
    enum Panne {
        AUCUNE,
        JSON_404,          // status 404 with a JSON error
        PAGE_500,          // status 500 with an HTML page
        CONNEXION_COUPEE,  // the connection closed without an answer
        BLOCAGE,           // headers, then silence until the stall bound
        LISTES_INEGALES,   // the last item of a list lacks its title (or type)
        SANS_TOTAL,        // a paged list without "total"
        EXPIRATION_600,    // token path: "expires_in" 600
        EXPIRATION_ABC,    // token path: "expires_in" "abc"
        JETON_VIDE,        // token path: "access_token" ""
    };

    static const QString CHEMIN_TOKEN;
    static const QString PREFIXE_API;
    // The form body that the token path accepts, byte for byte.
    static const QByteArray CORPS_TOKEN;

    // `identifiants`: the Basic credential as issued (base64 text).
    RouteGenAPI(const QByteArray& identifiants, const QString& tenant);

    void definirPanne(const QString& chemin, Panne panne);
    void retirerPannes();
    // How long a stalled answer stays silent (10 s by default).
    void setDelaiBlocageMs(int delai);
    // Every token issued so far expires now.
    void expirerTokens();
    // The tokens issued, in order (for tests that look for leaks).
    QStringList tokensEmis() const;

    const JeuDonneesGenAPI& donnees() const { return m_donnees; }

    ReponseWeb repondre(const RequeteWeb& requete) override;

private:
    ReponseWeb repondreToken(const RequeteWeb& requete, Panne panne);
    ReponseWeb repondreApi(const QStringList& segments, const QMap<QString, QString>& parametres, Panne panne) const;
    ReponseWeb page(const QList<const JeuDonneesGenAPI::SousDossier*>& dossiers,
                    const QMap<QString, QString>& parametres, Panne panne) const;

    const QByteArray m_identifiants;
    const QString m_tenant;
    const JeuDonneesGenAPI m_donnees;
    mutable QMutex m_verrou;
    QMap<QString, Panne> m_pannes;
    int m_delaiBlocageMs = 10000;
    QMap<QString, QDateTime> m_tokens;
    QStringList m_tokensEmis;
};
