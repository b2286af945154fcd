#pragma once

#include <QList>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

class ModelListeContact;

// The address book's sort and filter proxy over the contact list. Its search
// is the one the address book defines: the text cut at every blank into
// words, each escaped, joined with ".*", matched case-insensitively against
// the contact's search column (ModelListeContact::COLONNE_RECHERCHE, the
// fields repeated REPETITIONS_RECHERCHE times). The proxy holds exactly that
// expression as its filter and accepts exactly the rows it matches, but finds
// the words in the contact's fields themselves instead of building the long
// search text and running the expression on every row at every keystroke:
// a word holds no blank, so it lies within one field, and the expression
// matches when the words can be found in order, each after the previous one,
// within that many copies of the fields. Rows whose fields hold a line break
// (which ".*" does not cross), words that hold one, and any other source
// model go through the expression itself.
class ProxyRechercheContacts : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit ProxyRechercheContacts(QObject* parent = nullptr);

    // The address book's expression for a search text.
    static QRegularExpression expressionRecherche(const QString& texte);

    // Filters on the search text (its expression becomes the proxy's filter).
    void setRecherche(const QString& texte);
    QString getRecherche() const { return m_texte; }

    void setSourceModel(QAbstractItemModel* source) override;

protected:
    bool filterAcceptsRow(int ligneSource, const QModelIndex& parentSource) const override;

private:
    bool accepteRapide(int ligneSource) const;
    bool accepteExpression(int ligneSource, const QModelIndex& parentSource) const;

    ModelListeContact* m_contacts = nullptr;
    QString m_texte;
    // The words of m_texte, without the empty ones (they match anywhere).
    QStringList m_mots;
    // The pattern m_mots stand for: another filter set on the proxy is served
    // by the base class.
    QString m_motif;
    bool m_motsSimples = true;
};
