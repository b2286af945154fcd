#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class Destinataire;
class ModelListeOperation;
class ModelProgressionTotale;
class Operation;

// Finds the recipient of a generated letter in the address book from the
// address read on the letter's first page. The mail-merge window runs it over
// its preparations after each generation and on demand.
//
// A contact is a candidate when its four keys (name, first address line,
// postal code, town; each simplified, none empty) all occur in the letter's
// address zone, in any case. The name is the company's, or for an individual
// the last name (the company's when it has none); a postal code starting with
// "0" is looked for without it, as letters often print "6000" for "06000".
// Among candidates, the earliest in the book wins unless a later one's address
// block is strictly more similar to the zone's text; each replacement is
// traced.
//
// The keys are built once, when the object is made; candidates are found
// through the postal codes that occur in the text, so that a letter is not
// tested against every contact.
class AssociationContacts
{
public:
    // The contacts stay the caller's and must outlive the object.
    explicit AssociationContacts(const QList<Destinataire*>& contacts);

    // The best contact for an address-zone text, or null.
    Destinataire* choisir(const QString& texte) const;

    // Reads the letter of the preparation (the file of its main document's
    // name in dossierCourriers) and copies the best contact into both of its
    // recipient records; without one, traces the failure and the text. A
    // missing letter changes nothing. Throws what opening the letter throws.
    // A shared preparation is left as its shared file holds it, as the
    // compose wizard leaves it (looked at, never changed: another program
    // reads that file, and may send it): false then, true otherwise. A
    // recipient that changes makes a new version of the letter, which the
    // preparation's session writes into the record (Session::
    // noterVersionEnPlace): no program sends the version before.
    bool associer(Operation* preparation, const QString& dossierCourriers) const;

    // The pass over every preparation of the list: errors of one preparation
    // are ignored and it keeps its recipient. Moves the progress from two
    // thirds to the end; may be null. Events run between the preparations:
    // the caller keeps them and the contacts alive until it returns.
    static void associerTout(ModelListeOperation* preparations, const QList<Destinataire*>& contacts,
                             ModelProgressionTotale* progression, const QString& dossierCourriers);

    // The key texts of a contact: name, address, postal code, town.
    static QStringList cles(const Destinataire& contact);

private:
    struct Candidat
    {
        Destinataire* contact;
        QString nom;
        QString adresse;
        QString codePostal;
        QString commune;
    };

    void examiner(const Candidat& candidat, const QString& texte, QList<int>& retenus, int index) const;

    QList<Candidat> m_candidats;
    // Contacts whose postal-code key is made of ASCII digits, by that key.
    QHash<QString, QList<int>> m_parCodePostal;
    // The others, tested one by one.
    QList<int> m_autres;
    int m_longueurMin = 0;
    int m_longueurMax = 0;
};
