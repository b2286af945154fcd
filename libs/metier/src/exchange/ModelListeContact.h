#pragma once

#include "exchange/ListeRetenable.h"
#include "exchange/RelaisFilModele.h"

#include <QAbstractListModel>
#include <QList>
#include <QMutex>
#include <QPair>

#include <atomic>

class Destinataire;

// The subscriber's address book: one row per recipient, 21 columns (the
// profile fields, a search column and three attributes). The address book and
// the composition wizard show it through a sort and filter proxy; the search
// box filters on COLONNE_RECHERCHE.
//
// Rows change on the model's own thread only: asked from another thread (the
// registration of a recipient runs on a worker), the change is posted there
// and happens once that thread's event loop runs. Reading rows is safe from
// any thread.
//
// While a pass holds the list (ListeRetenable), taking contacts out or
// deleting them is refused with 409.
class ModelListeContact : public QAbstractListModel, public ListeRetenable
{
public:
    static constexpr int NB_COLONNES = 21;
    static constexpr int COLONNE_RECHERCHE = 17;
    // How many times the search text repeats the fields: a filter of up to
    // this many words, joined by ".*", matches them in any order.
    static constexpr int REPETITIONS_RECHERCHE = 11;

    ModelListeContact();
    ~ModelListeContact() override;

    ModelListeContact(const ModelListeContact&) = delete;
    ModelListeContact& operator=(const ModelListeContact&) = delete;

    // Without the base class's checks through two virtual calls: sorting a
    // large book builds millions of indexes.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Takes the contact over and appends it; returns its index (column 0), or
    // an invalid index when called off the model's thread (the row is then
    // added later, on that thread).
    QModelIndex ajouterContact(Destinataire* contact);
    // Takes the contacts over and appends them as one insertion: views and
    // proxies take a loaded book in one step, not one step per contact.
    void ajouterContacts(const QList<Destinataire*>& contacts);
    // Takes the row's contact out of the list without deleting it.
    void supprimerContact(int ligne);
    // Takes every contact out without deleting them.
    void vider();
    // The address book's delete: the row's contact is taken out and deleted.
    // Nothing else holds the model's contacts (the views hold indexes).
    void detruireContact(int ligne);
    // The address book's delete all: every contact is deleted, announced as one
    // reset (views and proxies rebuild once, not once per row).
    void detruireContacts();
    Destinataire* getContact(int ligne) const;
    // Another program's changes (see ChangementsCarnet). Each contact of
    // `remplacements` still listed takes the contents of the one paired with
    // it, which is freed: its row stays where it is, and views, and a form a
    // mapper binds to the row, show the new contents. Each contact of
    // `retires` still listed is taken out and deleted: many rows are told as
    // one reset, not one by one. Refused (409) while a pass holds the list.
    void remplacerContacts(const QList<QPair<Destinataire*, Destinataire*>>& remplacements);
    void detruireContacts(const QList<Destinataire*>& retires);
    // Makes views and proxies read everything again, e.g. after rows were
    // appended with the model's signals blocked.
    void rafraichir();

    // The text of the search column for a contact.
    static QString texteRecherche(const Destinataire& contact);

private:
    void ajouterSurFil(const QList<Destinataire*>& contacts);
    // The contact taken out (null for a row outside the list).
    Destinataire* supprimerSurFil(int ligne);
    // The row count without the lock: views and proxies ask for it with
    // every index they build (sorting 100,000 rows builds millions).
    int nombre() const;
    // Under the lock, after every change of the list.
    void noterNombre();

    mutable QMutex m_verrou;
    QList<Destinataire*> m_contacts;
    std::atomic<int> m_nombre{0};
    RelaisFilModele m_relais;
};
