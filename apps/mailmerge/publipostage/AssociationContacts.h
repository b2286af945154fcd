#pragma once

#include "outils/ExceptionsQuorvane.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Destinataire;
class Session;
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

    // What the association finds for one preparation, from its letter: the
    // contact to copy into both of its recipient records, and whether that
    // makes another letter of it (its recipient changes; one given a
    // recipient at last is the same letter).
    struct Choix
    {
        Operation* preparation = nullptr;
        Destinataire* contact = nullptr;
        bool nouvelleVersion = false;
    };

    // Reads the letter of the preparation (the file of its main document's
    // name in dossierCourriers) and finds the best contact; without one,
    // traces the failure and the text (no contact in the choice). A missing
    // letter finds nothing. Throws what opening the letter throws. A shared
    // preparation is left as its shared file holds it, as the compose
    // wizard leaves it (looked at, never changed: another program reads that
    // file, and may send it): nullopt then. Changes nothing.
    std::optional<Choix> choisir(Operation* preparation, const QString& dossierCourriers) const;

    // The choices made into the letters of `session`'s list: the recipients
    // given at last first; then those that change, each a correction, all
    // noted in the record of the deposits in one transaction before any of
    // them changes (Session::corrigerPreparations): no program sends the
    // versions before. Refused, none of those changes: the refusal
    // (CORRECTION_REFUSEE) is thrown. Without a session (a list of the
    // caller's own), the letters change in place.
    static void appliquer(Session* session, const QList<Choix>& choix);

    // Both for one preparation: false for a shared one, true otherwise.
    bool associer(Operation* preparation, const QString& dossierCourriers) const;

    // The pass over every preparation of the list: errors of one preparation
    // are ignored and it keeps its recipient. Moves the progress from two
    // thirds to the end; may be null. Events run between the preparations:
    // the caller keeps them and the contacts alive until it returns. The
    // letters change at the end, together; a correction the record refused
    // is returned, for the caller to tell once it has set its window right.
    static std::unique_ptr<ExceptionsQuorvane> associerTout(ModelListeOperation* preparations,
                                                            const QList<Destinataire*>& contacts,
                                                            ModelProgressionTotale* progression,
                                                            const QString& dossierCourriers);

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
