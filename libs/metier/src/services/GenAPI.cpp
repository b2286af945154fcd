// The object level of GenAPI: the folder list, the search and the selection.
#include "services/GenAPI.h"

#include "model/Destinataire.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsTexte.h"
#include "outils/Parseur.h"
#include "outils/Trace.h"
#include "services/GenAPI_Document.h"
#include "services/GenAPI_SousDossier.h"
#include "services/OutilsJson.h"
#include "services/ProgressionChargement.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

namespace
{
const QString TITRE_FENETRE = QStringLiteral("En chargement");

void laisserPasserEvenements()
{
    QCoreApplication::processEvents();
}

// Callers pass the number of folders already held as debut, so each request asks for the page that
// follows them.
QString pagination(int debut)
{
    return QStringLiteral("length=") + QString::number(GenAPI::TAILLE_PAGE) + QStringLiteral("&start=")
           + QString::number(debut);
}

// The counters of a page; a missing or non-integer one is discarded.
bool lireCompteur(const QString& reponse, const QString& cle, int& valeur)
{
    // Parseur::atoi throws an ExceptionsQuorvane by pointer when the value is missing or not an
    // integer; the exception is deleted here and the counter is reported absent.
    try {
        valeur = Parseur::atoi(valeurJson(reponse, cle));
        return true;
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return false;
    }
}

// The three lists grow in step but each comes from its own JSON key, so a response missing one key
// leaves them of unequal lengths, which charger then refuses.
void ajouterDossiers(const QString& reponse, QStringList& ids, QStringList& intitules, QStringList& dates)
{
    ids << valeursJson(reponse, QStringLiteral("items_id"));
    intitules << valeursJson(reponse, QStringLiteral("items_intitule"));
    dates << valeursJson(reponse, QStringLiteral("items_dateCreation"));
}
} // namespace

GenAPI::GenAPI() = default;

GenAPI::~GenAPI()
{
    // Documents and selection entries are not owned and are only dropped; the folders in
    // sousDossiers and sousDossiersRetires are owned and deleted.
    documentPrincipal = nullptr;
    piecesJointes.clear();
    sousDossiersSelectionnes.clear();
    qDeleteAll(sousDossiers);
    sousDossiers.clear();
    qDeleteAll(sousDossiersRetires);
    sousDossiersRetires.clear();
}

GenAPI::Dossiers GenAPI::lirePage(int debut)
{
    const QString reponse = requeteApi(QStringLiteral("api/v1/sousdossiers/?") + pagination(debut),
                                       QStringLiteral("GenAPI::chargerSousDossiers"));
    Dossiers page;
    int count = 0;
    int start = 0;
    int total = 0;
    if (lireCompteur(reponse, QStringLiteral("count"), count) && lireCompteur(reponse, QStringLiteral("start"), start)
        && lireCompteur(reponse, QStringLiteral("total"), total) && qint64(start) + count != total) {
        page.toutCharge = false;
    }
    ajouterDossiers(reponse, page.ids, page.intitules, page.dates);
    return page;
}

void GenAPI::ajouter(const Dossiers& dossiers)
{
    // Refuses lists of unequal lengths before anything changes.
    charger(dossiers.ids, dossiers.intitules, dossiers.dates);
    // Set only after charger returns, so a refused list keeps the earlier flag.
    toutCharge = dossiers.toutCharge;
}

void GenAPI::chargerSousDossiers()
{
    // Events are processed during loading, so this method can be entered again while a load runs;
    // such a call is traced and ignored.
    if (estChargementEnCours()) {
        Trace::tracer(QStringLiteral("GenAPI::chargerSousDossiers - chargement deja en cours, ignore"));
        return;
    }
    GardeChargement garde;
    // A failed page adds nothing: the same page may be asked again.
    ajouter(lirePage(int(sousDossiers.size())));
}

void GenAPI::charger(const QStringList& ids, const QStringList& intitules, const QStringList& dates)
{
    // Checked before the guard and the window exist, so a refused list changes nothing.
    if (ids.size() != intitules.size() || ids.size() != dates.size()) {
        throw new ExceptionsQuorvane(CodeErreur::CRITIQUE,
                                     QStringList{QStringLiteral("GenAPI::charger()"),
                                                 QStringLiteral("ids.size() != intitules.size() != dates.size()")});
    }
    GardeChargement garde;
    const int nombre = int(ids.size());
    // The window's range is 0 to nombre: each folder moves it to its own index, and the end sets
    // it to nombre.
    ProgressionChargement::Ouverte fenetre(TITRE_FENETRE, QString(), 0, nombre);
    for (int i = 0; i < nombre; ++i) {
        auto* sousDossier = new GenAPI_SousDossier(ids.at(i), intitules.at(i), dates.at(i));
        fenetre->setLibelle(intitules.at(i));
        fenetre->setValeur(i);
        // Events are processed after every folder so the window repaints; this is what lets
        // chargerSousDossiers and rechercher be entered during a load.
        laisserPasserEvenements();
        sousDossiers.append(sousDossier);
    }
    fenetre->setValeur(nombre);
    laisserPasserEvenements();
    Trace::tracer(QString::number(sousDossiers.size()) + QStringLiteral(" sous dossiers chargés."));
    fenetre.fermer();
    laisserPasserEvenements();
}

void GenAPI::rechercher(const QString& texte)
{
    if (estChargementEnCours()) {
        Trace::tracer(QStringLiteral("GenAPI::rechercher - chargement deja en cours, ignore"));
        return;
    }
    GardeChargement garde;
    // If lireRecherche throws, the list stays marked complete; otherwise ajouter replaces the flag
    // with the one from the results.
    toutCharge = true;
    ProgressionChargement::Ouverte fenetre(TITRE_FENETRE, texte, 0, 0);
    laisserPasserEvenements();
    // Any failure ends the search with nothing added: the window closes with
    // the scope and the error goes to the caller.
    const Dossiers trouves = lireRecherche(texte, int(sousDossiers.size()), fenetre.get());
    // Closed before ajouter, whose charger opens its own progress window.
    fenetre.fermer();
    ajouter(trouves);
}

GenAPI::Dossiers GenAPI::lireRecherche(const QString& texte, int debut, ProgressionChargement* fenetre)
{
    const QString q = encoderUrl(supprimerAccents(texte));
    Dossiers trouves;
    QStringList& ids = trouves.ids;
    QStringList& intitules = trouves.intitules;
    QStringList& dates = trouves.dates;

    const QString reponse = requeteApi(QStringLiteral("api/v1/sousdossiers/search/?search=") + q + QLatin1Char('&')
                                           + pagination(debut),
                                       QStringLiteral("GenAPI::rechercher"));
    ajouterDossiers(reponse, ids, intitules, dates);
    if (fenetre)
        laisserPasserEvenements();
    // Folders found directly come first, then those of matching clients, then those of partners;
    // the duplicate removal below keeps that order.
    rechercherParties(QStringLiteral("clients"), texte, q, debut, ids, intitules, dates, fenetre);
    rechercherParties(QStringLiteral("partenaires"), texte, q, debut, ids, intitules, dates, fenetre);

    // Each folder once, at its first place. Lists of unequal lengths are left
    // for charger to refuse.
    if (ids.size() == intitules.size() && ids.size() == dates.size()) {
        QSet<QString> vus;
        // i advances only when an entry is kept, because removeAt shifts the next entry into place
        // i: ids a, b, a, c become a, b, c.
        for (qsizetype i = 0; i < ids.size();) {
            if (vus.contains(ids.at(i))) {
                ids.removeAt(i);
                intitules.removeAt(i);
                dates.removeAt(i);
            } else {
                vus.insert(ids.at(i));
                ++i;
            }
        }
    }
    return trouves;
}

void GenAPI::rechercherParties(const QString& type, const QString& texte, const QString& q, int n,
                               QStringList& ids, QStringList& intitules, QStringList& dates,
                               ProgressionChargement* fenetre)
{
    const QString fonction = QStringLiteral("GenAPI::rechercher");
    const QString base = QStringLiteral("api/v1/") + type + QLatin1Char('/');
    const QString reponse =
        requeteApi(base + QStringLiteral("search/?search=") + q + QLatin1Char('&') + pagination(n), fonction);
    const QStringList parties = valeursJson(reponse, QStringLiteral("items_id"));
    if (fenetre) {
        fenetre->setLibelle(type);
        // The range is reset for each party type and counts that type's matches.
        fenetre->setPlage(0, int(parties.size()));
        laisserPasserEvenements();
    }
    for (int i = 0; i < parties.size(); ++i) {
        // Each party id is passed through segmentUrl into the path, and its folders are paged from
        // the same offset n as the search.
        const QString dossiers = requeteApi(base + segmentUrl(parties.at(i)) + QStringLiteral("/sousdossiers/?")
                                                + pagination(n),
                                            fonction);
        if (fenetre) {
            // Shows the title of the last folder collected so far, or the search text before any
            // folder has been collected.
            fenetre->setLibelle(intitules.isEmpty() ? texte : intitules.last());
            fenetre->setValeur(i);
            laisserPasserEvenements();
        }
        ajouterDossiers(dossiers, ids, intitules, dates);
    }
}

void GenAPI::viderSousDossiers()
{
    // Folders are moved rather than deleted, so pointers still held in the selection stay valid
    // until the destructor deletes them.
    sousDossiersRetires.append(sousDossiers);
    sousDossiers.clear();
}

void GenAPI::selectionnerSousDossier(GenAPI_Document* document)
{
    if (!document)
        return;
    for (GenAPI_SousDossier* sousDossier : std::as_const(sousDossiers)) {
        // The document's folder is the first one in sousDossiers that lists it; a folder already
        // selected is not added a second time.
        if (sousDossier->getDocuments().contains(document)) {
            if (!sousDossiersSelectionnes.contains(sousDossier))
                sousDossiersSelectionnes.append(sousDossier);
            return;
        }
    }
}

void GenAPI::deselectionnerSousDossier(GenAPI_Document* document)
{
    if (!document)
        return;
    for (GenAPI_SousDossier* sousDossier : std::as_const(sousDossiersSelectionnes)) {
        const QList<GenAPI_Document*>& documents = sousDossier->getDocuments();
        if (!documents.contains(document))
            continue;
        // The folder stays selected while the main document or any attachment still belongs to it.
        // Callers therefore take the document out of its role before calling, as
        // setDocumentPrincipal and retirerPieceJointe do.
        const bool garde = (documentPrincipal && documents.contains(documentPrincipal))
                           || std::any_of(piecesJointes.cbegin(), piecesJointes.cend(),
                                          [&](GenAPI_Document* piece) { return documents.contains(piece); });
        if (!garde)
            sousDossiersSelectionnes.removeOne(sousDossier);
        return;
    }
}

void GenAPI::setDocumentPrincipal(GenAPI_Document* document)
{
    if (documentPrincipal) {
        GenAPI_Document* ancien = documentPrincipal;
        // Cleared before deselecting, so the old main document does not keep its own folder
        // selected.
        documentPrincipal = nullptr;
        deselectionnerSousDossier(ancien);
    }
    selectionnerSousDossier(document);
    // Passing the current main document again deselects and then reselects its folder.
    documentPrincipal = document;
}

void GenAPI::ajouterPieceJointe(GenAPI_Document* document)
{
    if (!document || piecesJointes.contains(document))
        return;
    piecesJointes.append(document);
    selectionnerSousDossier(document);
}

GenAPI_Document* GenAPI::trouverPieceJointe(const QString& texte) const
{
    // Attachment titles are matched with the name after the last slash or backslash, so
    // "C:\docs\a.pdf" and "a.pdf" both find "a.pdf". With no separator, lastIndexOf gives -1 and
    // the whole text is used.
    const qsizetype separateur = std::max(texte.lastIndexOf(QLatin1Char('/')), texte.lastIndexOf(QLatin1Char('\\')));
    const QString nom = texte.mid(separateur + 1);
    for (GenAPI_Document* piece : piecesJointes) {
        if (piece->getIntitule() == nom)
            return piece;
    }
    return nullptr;
}

void GenAPI::retirerPieceJointe(const QString& texte)
{
    GenAPI_Document* piece = trouverPieceJointe(texte);
    if (!piece)
        return;
    // Removed from the list before deselecting, so it no longer keeps its folder selected.
    piecesJointes.removeAll(piece);
    deselectionnerSousDossier(piece);
}

QList<Destinataire*> GenAPI::getContacts()
{
    // First lists the selected folders whose contacts are not loaded, then reads those contacts,
    // then hands each read to its folder and gathers every selected folder's contacts in selection
    // order.
    std::vector<LectureContacts> lectures = contactsALire();
    lireContacts(lectures);
    return poserContacts(lectures);
}

std::vector<GenAPI::LectureContacts> GenAPI::contactsALire() const
{
    std::vector<LectureContacts> lectures;
    for (GenAPI_SousDossier* sousDossier : std::as_const(sousDossiersSelectionnes)) {
        if (!sousDossier->contactsCharges()) {
            lectures.emplace_back();
            lectures.back().dossier = sousDossier;
            lectures.back().id = sousDossier->getId();
        }
    }
    return lectures;
}

void GenAPI::lireContacts(std::vector<LectureContacts>& lectures)
{
    // Each read uses only the copied id and its own lus buffer, not the folder object.
    for (LectureContacts& lecture : lectures)
        GenAPI_SousDossier::lireContacts(lecture.id, lecture.lus);
}

QList<Destinataire*> GenAPI::poserContacts(std::vector<LectureContacts>& lectures)
{
    QList<Destinataire*> contacts;
    for (GenAPI_SousDossier* sousDossier : std::as_const(sousDossiersSelectionnes)) {
        const auto lecture = std::find_if(lectures.begin(), lectures.end(),
                                          [sousDossier](const LectureContacts& l) { return l.dossier == sousDossier; });
        // A folder that was read has its contacts replaced, and a folder already loaded gives its
        // own; a folder that is neither contributes nothing.
        if (lecture != lectures.end())
            contacts << sousDossier->remplacerContacts(lecture->lus);
        else if (sousDossier->contactsCharges())
            contacts << sousDossier->getContacts();
    }
    return contacts;
}
