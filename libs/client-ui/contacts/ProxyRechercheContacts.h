#pragma once

#include "IndexRechercheContacts.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

#include <vector>

class Destinataire;
class ModelListeContact;

// The address book's sort and filter proxy over the contact list.
//
// Its search is the one the address book defines: the text cut at every
// blank into words, each escaped, joined with ".*", matched
// case-insensitively against the contact's search column
// (ModelListeContact::COLONNE_RECHERCHE: the fields repeated
// REPETITIONS_RECHERCHE times). setRecherche makes exactly that expression
// the proxy's filter, and the proxy accepts exactly the rows it matches;
// what differs is the work done at each keystroke over a large book:
//   - the words are looked for in the contact's fields, without building the
//     long search text: a word holds no blank, so it lies within one field,
//     and the expression matches when the words can be found in order, each
//     after the previous one, within that many copies of the fields (a row
//     or a word holding a line break, which ".*" does not cross, goes through
//     the expression itself);
//   - a search that only extends the previous one (a letter or a word typed)
//     tests only the rows it accepted, one that only shortens it (a letter
//     erased) only the rows it refused, and one met before while the
//     contacts stayed the same (a letter erased after it was typed) no row;
//   - the searched fields of every contact are folded into one buffer when
//     the contacts are loaded, imported or added, or when the first proxy
//     meets a book already loaded, not at the first keystroke; that buffer
//     is the book's (IndexRechercheContacts), shared by every proxy over it;
//   - when many rows come or go, the proxy is rebuilt at once instead of row
//     interval by row interval, and the rows are sorted by ranks kept for the
//     sort column until the contacts change, shared like the fields.
// Any other source model, or another filter set through the base class, is
// served by QSortFilterProxyModel itself.
class ProxyRechercheContacts : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit ProxyRechercheContacts(QObject* parent = nullptr);

    // The address book's expression for a search text.
    static QRegularExpression expressionRecherche(const QString& texte);

    // Filters on the search text: its expression becomes the proxy's filter.
    void setRecherche(const QString& texte);
    QString getRecherche() const { return m_texte; }

    void setSourceModel(QAbstractItemModel* source) override;

protected:
    bool filterAcceptsRow(int ligneSource, const QModelIndex& parentSource) const override;
    bool lessThan(const QModelIndex& gauche, const QModelIndex& droite) const override;

private:
    enum class Gel { Aucun, Anciennes, Nouvelles };

    struct Recherche
    {
        QStringList mots;         // the non-empty words (empty ones match anywhere)
        bool simples = true;      // no word holds a line break or a surrogate
        QRegularExpression expression; // the address book's expression
    };
    static Recherche analyser(const QString& texte);
    // -1: `nouvelle` accepts a subset of what `ancienne` accepted; 1: a
    // superset; 0: neither is known.
    static int comparer(const Recherche& ancienne, const Recherche& nouvelle);

    bool filtreEstLeMien() const;
    bool accepte(int ligneSource, const Recherche& recherche) const;
    // 1 accepted, 0 refused by the search, -1 decided by another filter.
    void noterDecision(int ligneSource, signed char decision) const;

    void oublierDecisions();
    void oublierRangs();
    size_t nombreRangs() const { return m_rangs ? m_rangs->size() : 0; }
    bool rangsValides(int colonne) const;
    void calculerRangs(int colonne) const;
    // Takes the ranks another proxy over the book made for the same sort.
    bool adopterRangs(int colonne) const;
    IndexRechercheContacts::CleRangs cleRangs(int colonne) const;
    void noterReglages(int colonne) const;

    ModelListeContact* m_contacts = nullptr;
    QString m_texte;
    Recherche m_recherche;
    Gel m_gel = Gel::Aucun;

    // What the search m_recherche accepts of each source row (-1: not known).
    mutable std::vector<signed char> m_decisions;
    std::vector<signed char> m_nouvelles;

    // The answers of the searches met since the contacts last changed, the
    // latest last: erasing a letter goes back to one of them.
    struct Etape
    {
        QStringList mots;
        std::vector<signed char> decisions;
    };
    std::vector<Etape> m_historique;
    void retenir(const QStringList& mots, const std::vector<signed char>& decisions);

    // The book's folded fields and the ranks of its sorts, shared with every
    // other proxy over the same book.
    QPointer<IndexRechercheContacts> m_index;

    // Rank of each source row in the order of the sort column.
    mutable IndexRechercheContacts::Rangs m_rangs;
    mutable int m_rangsColonne = -1;
    mutable int m_rangsRole = -1;
    mutable Qt::CaseSensitivity m_rangsCasse = Qt::CaseSensitive;
    mutable bool m_rangsLocale = false;
    // The three settings above were checked since the last layout change.
    mutable bool m_reglagesVerifies = false;
    // Comparisons made without ranks since they were last valid.
    mutable int m_comparaisonsSansRangs = 0;
};
