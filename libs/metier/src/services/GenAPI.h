#pragma once

#include "outils/CurlFactory.h"
#include "services/GenAPI_SousDossier.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class Destinataire;
class GenAPI_Document;
class ProgressionChargement;

// The client of the notarial document service ("iNot Actes").
//
// Class level: the connection of the whole process (the environment chosen by
// the system settings, the office's tenant, the OAuth access token) and the
// requests that every object makes with it. Object level: what one compose
// wizard browses and picks: the folders loaded page by page or by a search, the
// chosen main document and attachments, and the folders they come from.
//
// The objects live on the GUI thread. The screens never wait there on the
// service: they read a page, a search, the parties or a document on a worker
// (lirePage, lireRecherche, lireContacts, GenAPI_Document::lireContenu, which
// touch no object) behind their stoppable box, then put what was read in
// place on the GUI thread (ajouter, poserContacts, setContenu). The class level (token, settings) is used by
// one thread at a time: the GUI thread waits in that box meanwhile. The loads
// that show a progress window let the event loop run; meanwhile, and while a
// screen's read runs, estChargementEnCours is true and the loads started from
// the screens (a page, a search, an expansion) are ignored.
//
// Where it departs from the plain reading of its design:
// - the endpoints and the Basic credential are system settings
//   ("GenAPI/<environment>/Url_Token", "Url_Api", "Identifiants_Client"), not
//   built in; a missing one configures nothing;
// - tenant folders are taken in name order, the same on every machine;
// - every answer's HTTP status is checked: outside 200-299 the request failed
//   (1200 naming the status), and the token request gives no token;
// - no request leaves with "Bearer " alone: without a token it fails with 403;
// - a token and its expiry are set together: a non-integer "expires_in" leaves
//   no token;
// - identifiers taken from answers are percent-encoded as path segments;
// - a failed page or search raises its error instead of looking empty, and a
//   failed page can be asked again;
// - folders dropped by viderSousDossiers live as long as the object, since the
//   choices and the wizard's recipients may point into them.
class GenAPI
{
public:
    // "length" of every list request.
    static constexpr int TAILLE_PAGE = 50;
    // The eleven scopes of the token, separated by single blanks.
    static const QString PORTEE_TOKEN;

    GenAPI();
    virtual ~GenAPI();
    GenAPI(const GenAPI&) = delete;
    GenAPI& operator=(const GenAPI&) = delete;

    // --- Connection (class level)

    // Reads "GenAPI/Config" and that environment's settings, then looks for the
    // tenant folder under "GenApi/Authentification" of the generic data folder.
    static void initialiser();
    // Asks for a new token: true when a non-empty one came with an expiry.
    // Transport failures (1200, 1201, 1202, 1203) and a non-integer
    // "expires_in" (806) reach the caller.
    static bool demanderToken();
    // The token, renewed first when less than 600 seconds remain; empty when
    // none could be had. Never throws.
    static QString getToken();
    static bool estConnecte();
    static QString getTenantId();
    static QString getUrlApi();
    static QDateTime getExpirationToken();
    // Forgets configuration, tenant and token: the state of a fresh process.
    static void reinitialiserConnexion();

    // The two headers of every API request; 403 when no token could be had.
    static CurlFactory::Valeurs getEntetesApi();
    // GET of the API base URL + `chemin`: the body of a 2xx answer. A failed
    // transfer raises the HTTP client's error; another status raises 1200
    // whose first line is `fonction`.
    static QString requeteApi(const QString& chemin, const QString& fonction);
    // An identifier as one path segment of a URL.
    static QString segmentUrl(const QString& identifiant);
    // 1200 unless `statut` is within 200-299; the URL is named without its query.
    static void verifierStatutHttp(int statut, const QString& fonction, const QString& url);

    // True while a load lets the event loop run.
    static bool estChargementEnCours();
    // Marks such a load for one scope.
    class GardeChargement
    {
    public:
        GardeChargement();
        ~GardeChargement();
        GardeChargement(const GardeChargement&) = delete;
        GardeChargement& operator=(const GardeChargement&) = delete;
    };

    // --- Folder list

    // The folders that a page or a search brought, read off the GUI thread
    // and added on it.
    struct Dossiers
    {
        QStringList ids;
        QStringList intitules;
        QStringList dates;
        // False when the service has more after this page.
        bool toutCharge = true;
    };
    // The page of folders from position `debut`. Any thread; errors reach the
    // caller.
    static Dossiers lirePage(int debut);
    // The folders that the search finds (directly, through a client, through
    // a partner), each once, from position `debut`. Any thread when
    // `fenetre` is null; a progress window given is told of the parties
    // searched, on the GUI thread. Any failed request raises its error.
    static Dossiers lireRecherche(const QString& texte, int debut, ProgressionChargement* fenetre = nullptr);
    // Appends what was read; 101 when the lists differ in length, and then
    // nothing is added and estToutCharge stays as it was.
    void ajouter(const Dossiers& dossiers);

    // The next page of folders. A failed request raises its error, adds
    // nothing and leaves estToutCharge as it was. Ignored during a load.
    void chargerSousDossiers();
    // Adds the folders that the search finds (directly, through a client,
    // through a partner), each once. Any failed request raises its error and
    // adds nothing. Ignored during a load.
    void rechercher(const QString& texte);
    // Appends folders; 101 when the lists differ in length.
    void charger(const QStringList& ids, const QStringList& intitules, const QStringList& dates);
    // Empties the list before a new search or reload. The folders are kept,
    // not deleted, until the object dies.
    void viderSousDossiers();

    const QList<GenAPI_SousDossier*>& getSousDossiers() const { return sousDossiers; }
    bool estToutCharge() const { return toutCharge; }

    // --- Selection (documents compared by identity)

    GenAPI_Document* getDocumentPrincipal() const { return documentPrincipal; }
    const QList<GenAPI_Document*>& getPiecesJointes() const { return piecesJointes; }
    const QList<GenAPI_SousDossier*>& getSousDossiersSelectionnes() const { return sousDossiersSelectionnes; }

    void setDocumentPrincipal(GenAPI_Document* document);
    void ajouterPieceJointe(GenAPI_Document* document);
    // By a file path or name: its file-name part names the attachment.
    void retirerPieceJointe(const QString& texte);
    // The first attachment named by that path or name, or null.
    GenAPI_Document* trouverPieceJointe(const QString& texte) const;
    void selectionnerSousDossier(GenAPI_Document* document);
    void deselectionnerSousDossier(GenAPI_Document* document);

    // The parties of the selected folders, in their order (a party of two
    // folders comes twice); still owned by their folders.
    QList<Destinataire*> getContacts();

    // The same in three steps, so that the screens never wait on the service:
    // the folders whose parties are still to read (GUI thread), read on a
    // worker (any thread; touches the identifiers only), then put in place
    // on the GUI thread, which gives what getContacts gives.
    struct LectureContacts
    {
        GenAPI_SousDossier* dossier = nullptr;
        QString id;
        GenAPI_SousDossier::Contacts lus;
    };
    std::vector<LectureContacts> contactsALire() const;
    static void lireContacts(std::vector<LectureContacts>& lectures);
    QList<Destinataire*> poserContacts(std::vector<LectureContacts>& lectures);

private:
    static QString urlToken;
    static QString urlApi;
    static QString identifiantsClient;
    static QString tenantId;
    static QString token;
    static QDateTime expirationToken;

    static void chercherTenant();
    static void oublierToken();

    // The folders found through the search of one kind of party ("clients",
    // "partenaires"), added to the three lists.
    static void rechercherParties(const QString& type, const QString& texte, const QString& q, int n,
                                  QStringList& ids, QStringList& intitules, QStringList& dates,
                                  ProgressionChargement* fenetre);

    QList<GenAPI_SousDossier*> sousDossiers;
    QList<GenAPI_SousDossier*> sousDossiersSelectionnes;
    GenAPI_Document* documentPrincipal = nullptr;
    QList<GenAPI_Document*> piecesJointes;
    bool toutCharge = true;
    // Folders dropped from the list, still pointed into.
    QList<GenAPI_SousDossier*> sousDossiersRetires;
};
