/*
 * Loads one sub-folder's documents and parties from the web API and keeps them as objects it owns.
 * Each load is split into a static read (lireDocuments, lireContacts, creerContact) that builds
 * plain results without touching the folder, and a replace step (remplacerDocuments,
 * remplacerContacts) that puts them in place; charger and getContacts run both in turn. Replaced
 * objects move to the retired lists instead of being deleted, and the destructor frees current and
 * retired objects alike. TYPES_COMPARANTS tells creerContact which endpoint, profile, phone types
 * and JSON keys apply to each party type.
 */
#include "services/GenAPI_SousDossier.h"

#include "model/Destinataire.h"
#include "model/Profil.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"
#include "services/GenAPI.h"
#include "services/GenAPI_Document.h"
#include "services/OutilsJson.h"

#include <memory>

namespace
{
// How each kind of party is read.
struct TypeComparant
{
    // Matched exactly against the typeComparant value the API returns for a party.
    const char* type;
    // Endpoint prefix; the party's identifier is appended to it as a URL segment.
    const char* chemin;
    int profil;
    // Phone type preferred as the main number; the number of secondTelephone takes its place when
    // this type has none.
    const char* premierTelephone;
    const char* secondTelephone;
    // JSON key whose value fills the recipient's function field, so it differs by party type
    // (profession, siretsiren or partner type).
    const char* cleFonction;
    const char* cleNom;
};

// One entry per party type that creerContact accepts; parties from the partners request are always
// looked up as "Partenaire".
constexpr TypeComparant TYPES_COMPARANTS[] = {
    {"ClientPhysique", "api/v1/clients/ClientsPhysiques/", Profil::PARTICULIER, "Portable", "Domicile", "profession",
     "nomUsage"},
    {"ClientMoral", "api/v1/clients/ClientsMoraux/", Profil::PROFESSIONNEL, "Domicile", "Professionnel", "siretsiren",
     "nomUsage"},
    {"Partenaire", "api/v1/partenaires/", Profil::PARTICULIER, "Portable", "Professionnel", "typePartenaire_intitule",
     "nom"},
};

// The number of the first entry of that type that has one.
QString numeroDuType(const QStringList& types, const QStringList& numeros, const QString& type)
{
    // Pairs types and numeros by index. Example: types {"Portable","Domicile","Portable"} with
    // numeros {"", "B", "C"} gives "C" for "Portable", because the first entry is skipped for its
    // empty number, and "B" for "Domicile"; a type that is absent or never numbered gives an empty
    // string.
    for (qsizetype i = 0; i < types.size(); ++i) {
        // value() yields an empty string past the end of numeros, so when numeros is shorter the
        // extra entries are skipped, and at() below is only reached for an index it has.
        if (types.at(i) == type && !numeros.value(i).isEmpty())
            return numeros.at(i);
    }
    return QString();
}

// Deletes each recipient, then empties the list so no dangling pointer stays in it.
void supprimer(QList<Destinataire*>& liste)
{
    qDeleteAll(liste);
    liste.clear();
}
} // namespace

GenAPI_SousDossier::GenAPI_SousDossier(const QString& id, const QString& intitule, const QString& dateCreation)
    : id(id)
    , intitule(intitule)
    , dateCreation(QDateTime::fromString(dateCreation, Qt::ISODate))
{
}

GenAPI_SousDossier::~GenAPI_SousDossier()
{
    // The folder owns current and retired objects alike, and frees both here.
    qDeleteAll(documents);
    qDeleteAll(documentsRetires);
    supprimer(contacts);
    supprimer(contactsRetires);
}

bool GenAPI_SousDossier::charger()
{
    // The choices and the tree may still point to documents loaded before.
    documentsRetires.append(documents);
    // Cleared before the read, so a failed request leaves no documents and charger returns false.
    documents.clear();
    Documents lus;
    if (!lireDocuments(id, lus))
        return false;
    remplacerDocuments(lus);
    return true;
}

bool GenAPI_SousDossier::lireDocuments(const QString& id, Documents& lus)
{
    QString reponse;
    try {
        reponse = GenAPI::requeteApi(QStringLiteral("api/v1/sousdossiers/") + GenAPI::segmentUrl(id)
                                         + QStringLiteral("/documents/?length=") + QString::number(GenAPI::TAILLE_PAGE),
                                     QStringLiteral("GenAPI_SousDossier::charger()"));
    } catch (ExceptionsQuorvane* e) {
        // The code is read before the exception is deleted, because the exception is
        // heap-allocated and the catcher owns it.
        const int code = e->getCode();
        delete e;
        Trace::tracer(QStringLiteral("GenAPI_SousDossier::charger() - documents du sous dossier ") + id
                      + QStringLiteral(" non chargés (erreur ") + QString::number(code) + QLatin1Char(')'));
        return false;
    }
    lus.ids = valeursJson(reponse, QStringLiteral("items_id"));
    lus.intitules = valeursJson(reponse, QStringLiteral("items_intitule"));
    // Titles are paired with ids by index, so lists of unequal length cannot be matched; they
    // raise CodeErreur::CRITIQUE instead of returning false.
    if (lus.ids.size() != lus.intitules.size()) {
        throw new ExceptionsQuorvane(CodeErreur::CRITIQUE, QStringList{QStringLiteral("GenAPI_SousDossier::charger()"),
                                                                       QStringLiteral("ids.size() != intitules.size()")});
    }
    return true;
}

void GenAPI_SousDossier::remplacerDocuments(const Documents& lus)
{
    // The choices and the tree may still point to documents loaded before.
    documentsRetires.append(documents);
    documents.clear();
    // Bounded by both lists, so a Documents built without the size check still stays in range.
    for (qsizetype i = 0; i < lus.ids.size() && i < lus.intitules.size(); ++i)
        documents.append(new GenAPI_Document(lus.ids.at(i), lus.intitules.at(i)));
    Trace::tracer(QString::number(documents.size()) + QStringLiteral(" documents chargés."));
}

QList<Destinataire*> GenAPI_SousDossier::getContacts()
{
    // Once a read has succeeded in full, the cached list is returned without any request;
    // otherwise every call asks the service again.
    if (contactsComplets)
        return contacts;
    Contacts lus;
    lireContacts(id, lus);
    return remplacerContacts(lus);
}

void GenAPI_SousDossier::lireContacts(const QString& id, Contacts& lus)
{
    // Reset first, so that when the comparants request fails lus.lus stays false and
    // remplacerContacts leaves the current list alone.
    lus = Contacts();
    const QString base = QStringLiteral("api/v1/sousdossiers/") + GenAPI::segmentUrl(id);
    QString reponse;
    try {
        reponse = GenAPI::requeteApi(base + QStringLiteral("/comparants"), QStringLiteral("GenAPI_SousDossier::getContacts()"));
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return;
    }
    const QStringList ids = valeursJson(reponse, QStringLiteral("items_id"));
    const QStringList types = valeursJson(reponse, QStringLiteral("items_typeComparant"));
    if (ids.size() != types.size()) {
        throw new ExceptionsQuorvane(CodeErreur::CRITIQUE, QStringList{QStringLiteral("GenAPI_SousDossier::getContacts()"),
                                                                       QStringLiteral("ids.size() != types.size()")});
    }

    // Built aside: they replace the list only once every request is through.
    std::vector<std::unique_ptr<Destinataire>> nouveaux;
    bool complet = true;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        // A null result, meaning that party's own request failed, is left out of the list and
        // marks the read as incomplete.
        if (Destinataire* contact = creerContact(types.at(i), ids.at(i)))
            nouveaux.emplace_back(contact);
        else
            complet = false;
    }
    // Not guarded: an error here propagates, and the recipients built so far are freed by their
    // unique_ptr.
    const QString partenaires =
        GenAPI::requeteApi(base + QStringLiteral("/partenaires"), QStringLiteral("GenAPI_SousDossier::getContacts()"));
    const QStringList idsPartenaires = valeursJson(partenaires, QStringLiteral("items_id"));
    for (const QString& identifiant : idsPartenaires) {
        if (Destinataire* contact = creerContact(QStringLiteral("Partenaire"), identifiant))
            nouveaux.emplace_back(contact);
        else
            complet = false;
    }
    lus.lus = true;
    lus.complets = complet;
    lus.destinataires = std::move(nouveaux);
}

QList<Destinataire*> GenAPI_SousDossier::remplacerContacts(Contacts& lus)
{
    // getContacts then returns an empty list, while the contacts of an earlier read stay in place.
    if (!lus.lus)
        return QList<Destinataire*>();
    // The wizard's recipient page may still point to the earlier ones.
    contactsRetires.append(contacts);
    contacts.clear();
    // release hands each object to the raw list, which owns it from here on; the vector is cleared
    // afterwards because it then holds only nulls.
    for (std::unique_ptr<Destinataire>& contact : lus.destinataires)
        contacts.append(contact.release());
    lus.destinataires.clear();
    // An incomplete read is still put in place, but it leaves getContacts asking the service
    // again.
    contactsComplets = lus.complets;
    Trace::tracer(QString::number(contacts.size()) + QStringLiteral(" contacts chargés."));
    return contacts;
}

Destinataire* GenAPI_SousDossier::creerContact(const QString& typeComparant, const QString& identifiant)
{
    const TypeComparant* ligne = nullptr;
    // A name not in TYPES_COMPARANTS raises CodeErreur::CRITIQUE instead of returning null; null
    // is kept for a failed request.
    for (const TypeComparant& type : TYPES_COMPARANTS) {
        if (typeComparant == QLatin1String(type.type))
            ligne = &type;
    }
    if (!ligne) {
        throw new ExceptionsQuorvane(CodeErreur::CRITIQUE, QStringList{QStringLiteral("GenAPI_SousDossier::creerContact()"),
                                                                       QStringLiteral("typeComparant inconnu")});
    }

    QString r;
    try {
        r = GenAPI::requeteApi(QLatin1String(ligne->chemin) + GenAPI::segmentUrl(identifiant),
                               QStringLiteral("GenAPI_SousDossier::creerContact()"));
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return nullptr;
    }

    const QStringList typesTelephones = valeursJson(r, QStringLiteral("telephones_typeTelephone"));
    const QStringList numeros = valeursJson(r, QStringLiteral("telephones_numero"));
    QString telPrincipal = numeroDuType(typesTelephones, numeros, QLatin1String(ligne->premierTelephone));
    QString telSecondaire = numeroDuType(typesTelephones, numeros, QLatin1String(ligne->secondTelephone));
    const QString fax = numeroDuType(typesTelephones, numeros, QStringLiteral("Fax"));
    // Example: a physical client with only a "Domicile" number gets it as the main phone and no
    // second one.
    if (telPrincipal.isEmpty()) {
        telPrincipal = telSecondaire;
        telSecondaire.clear();
    }

    // The parts are joined with single spaces whether or not they are empty, so a missing part
    // still leaves its separator.
    const QString adresseL1 = valeurJson(r, QStringLiteral("adresse_numero")) + QLatin1Char(' ')
                              + valeurJson(r, QStringLiteral("adresse_extensionNumero_intitule")) + QLatin1Char(' ')
                              + valeurJson(r, QStringLiteral("adresse_typeVoie_intitule")) + QLatin1Char(' ')
                              + valeurJson(r, QStringLiteral("adresse_voie"));

    // Held in a unique_ptr until setValeurs returns, then released to the caller, who owns it.
    auto contact = std::make_unique<Destinataire>();
    contact->setValeurs(-1, ligne->profil, valeurJson(r, QLatin1String(ligne->cleNom)),
                        valeurJson(r, QStringLiteral("prenom")), valeurJson(r, QStringLiteral("adresse_commune_nom")),
                        valeurJson(r, QStringLiteral("adresse_commune_codePostal")), adresseL1,
                        valeurJson(r, QStringLiteral("complementAdresse")), valeurJson(r, QLatin1String(ligne->cleFonction)),
                        valeurJson(r, QStringLiteral("raisonSociale")), valeurJson(r, QStringLiteral("email")),
                        telPrincipal, telSecondaire, fax,
                        Profil::civiliteFromString(valeurJson(r, QStringLiteral("civilite_intitule"))), QDateTime(),
                        QString(), 0, false, QString(), QString(), QString());
    return contact.release();
}
