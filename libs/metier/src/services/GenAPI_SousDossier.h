#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class Destinataire;
class GenAPI_Document;

// One folder (sous-dossier) of the notarial service, with its documents and its
// parties turned into recipients. It owns them all.
//
// Where it departs from the plain reading of its design:
// - a failed documents request is traced and told to the caller (charger gives
//   false), so that the folder can be asked again;
// - documents replaced by a new load are kept until the folder dies, since the
//   choices may point to them;
// - the parties are kept only when every request for them succeeded: after a
//   failed request or an unknown party type the next getContacts asks again.
//   The recipients handed out earlier stay alive until the folder dies.
class GenAPI_SousDossier
{
public:
    GenAPI_SousDossier(const QString& id, const QString& intitule, const QString& dateCreation);
    ~GenAPI_SousDossier();
    GenAPI_SousDossier(const GenAPI_SousDossier&) = delete;
    GenAPI_SousDossier& operator=(const GenAPI_SousDossier&) = delete;

    const QString& getId() const { return id; }
    const QString& getIntitule() const { return intitule; }
    const QDateTime& getDateCreation() const { return dateCreation; }
    const QList<GenAPI_Document*>& getDocuments() const { return documents; }

    // Replaces the documents with the first 50 of the service. False when the
    // request failed (no documents then); 101 when ids and titles differ in
    // number.
    bool charger();

    // The documents a folder's request lists, read off the GUI thread and
    // put in place on it.
    struct Documents
    {
        QStringList ids;
        QStringList intitules;
    };
    // The first 50 documents of the folder `id`. Any thread; touches no
    // object. False, traced, when the request failed; 101 when ids and
    // titles differ in number.
    static bool lireDocuments(const QString& id, Documents& lus);
    // Replaces the documents with those read.
    void remplacerDocuments(const Documents& lus);

    // The parties: the clients, then the partners, in the service's order.
    // Loaded by the first call after which not every request succeeded. A
    // failed parties request gives an empty list; a failed partners request
    // raises its error; an unknown party type raises 101.
    QList<Destinataire*> getContacts();
    // True once every request for the parties succeeded: getContacts then
    // asks nothing more.
    bool contactsCharges() const { return contactsComplets; }

    // The parties as a folder's requests give them, read off the GUI thread
    // and put in place on it.
    struct Contacts
    {
        // False when the parties request itself failed: nothing was read.
        bool lus = false;
        // False when a party's request failed.
        bool complets = false;
        std::vector<std::unique_ptr<Destinataire>> destinataires;
    };
    // The parties of the folder `id`, as getContacts reads them. Any thread;
    // touches no object; errors as getContacts's.
    static void lireContacts(const QString& id, Contacts& lus);
    // Puts the parties read in place; what getContacts gives after that read.
    QList<Destinataire*> remplacerContacts(Contacts& lus);

    // The recipient of one party (the caller takes it), null when its request
    // failed; 101 for a type other than "ClientPhysique", "ClientMoral" and
    // "Partenaire". Any thread.
    static Destinataire* creerContact(const QString& typeComparant, const QString& identifiant);

private:
    QString id;
    QString intitule;
    QDateTime dateCreation;
    QList<GenAPI_Document*> documents;
    QList<Destinataire*> contacts;
    bool contactsComplets = false;
    // Documents and recipients of earlier loads, still pointed to.
    QList<GenAPI_Document*> documentsRetires;
    QList<Destinataire*> contactsRetires;
};
