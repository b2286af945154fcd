#pragma once

#include <QObject>
#include <QStringView>

#include <memory>
#include <vector>

class Destinataire;
class ModelListeContact;

// What the address book's search and sort derive from a whole book, made
// once per book and shared by every proxy that shows it (the address book,
// the compose wizard's recipient pages, the generation's): each contact's
// searched fields, folded, and the ranks of the rows in the order of a sort
// column. Each proxy made them again for itself before, which cost every
// opening of a window showing a large book a third of a second.
//
// One per book, a child of the book's model (so it lives and dies with it),
// made by the first proxy that meets the book. It follows the book's rows
// as they come, go, change or are reset, through the model's signals,
// connected before any proxy's: what a proxy reads while it handles a
// change is already the book's new state.
class IndexRechercheContacts : public QObject
{
    Q_OBJECT

public:
    // The book's index, made and connected at the first call.
    static IndexRechercheContacts* de(ModelListeContact* contacts);

    // A row's searched fields, folded (simple case folding, one unit for one)
    // and each followed by a line feed; *finDeLigne tells whether a field
    // holds what ends a line for an expression's ".", or the row has no
    // contact. Valid until the next call that may build a text.
    QStringView champs(int ligne, bool* finDeLigne) const;

    // Ranks of the rows in the order of a sort, rows found equal sharing
    // theirs. Those of a sort met since the book last changed, else null.
    struct CleRangs
    {
        int colonne = -1;
        int role = -1;
        int casse = -1;
        bool locale = false;
        bool operator==(const CleRangs&) const = default;
    };
    using Rangs = std::shared_ptr<const std::vector<int>>;
    Rangs rangs(const CleRangs& cle) const;
    void retenirRangs(const CleRangs& cle, Rangs rangs) const;

    // The texts written since the index was made (the sharing's test reads it).
    qsizetype textesEcrits() const { return m_textesEcrits; }

private:
    explicit IndexRechercheContacts(ModelListeContact* contacts);

    struct Texte
    {
        qsizetype debut = -1; // -1: not built
        int longueur = 0;
        bool finDeLigne = false;
    };

    void connecter();
    void preparer() const;
    void construire(int premiere, int derniere) const;
    void ecrire(Texte& t, const Destinataire* contact) const;
    void oublier(int premiere, int derniere);
    void oublierRangs();

    ModelListeContact* m_contacts;
    // Each row's fields in one buffer read in order (the contacts' own texts
    // lie all over the heap). A changed row is written again, when next
    // needed, at the end of the buffer.
    mutable std::vector<char16_t> m_tampon;
    mutable std::vector<Texte> m_textes;
    mutable qsizetype m_perdu = 0; // characters of the buffer no row uses any more
    mutable qsizetype m_textesEcrits = 0;

    struct RangsRetenus
    {
        CleRangs cle;
        Rangs rangs;
    };
    mutable std::vector<RangsRetenus> m_rangs;
};
