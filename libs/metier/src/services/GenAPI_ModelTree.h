#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QString>

class GenAPI;
class GenAPI_Document;
class GenAPI_SousDossier;

// The tree of the notarial document chooser: the folders of one GenAPI object
// as top-level rows, each folder's documents under it, loaded when the folder
// is first expanded, and after the last folder, while the service has more, a
// row that loads the next page when it is expanded. One column.
//
// The items point into the GenAPI object's folders: empty or destroy the model
// before that object goes.
//
// Where it departs from the plain reading of its design: a load that fails
// (its request, or its answer's lists) changes no row, so a folder keeps its
// expander and the load-next row stays, and both can be expanded again; an
// expansion asked while a load lets the event loop run is ignored.
class GenAPI_ModelTree : public QAbstractItemModel
{
    Q_OBJECT

public:
    // One node; deleting it deletes its children.
    class Item
    {
    public:
        Item(Item* parent, const QString& texte, GenAPI_SousDossier* sousDossier, GenAPI_Document* document);
        virtual ~Item();
        Item(const Item&) = delete;
        Item& operator=(const Item&) = delete;

        // Position among the parent's children; 0 for the root, -1 when missing.
        int row() const;

        QString texte;
        GenAPI_SousDossier* sousDossier;
        GenAPI_Document* document;
        QList<Item*> enfants;
        Item* parent;
    };

    // The text of the load-next row: it begins with a blank.
    static QString texteSuivants();

    explicit GenAPI_ModelTree(QObject* parent = nullptr);
    ~GenAPI_ModelTree() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Appends a folder row for each folder of the object's list from that
    // position, then the load-next row while the list is not complete.
    void ajouterSousDossiers(GenAPI* objet, int premier);
    // Loads the children of an expanded folder or load-next row. True when
    // rows changed; false when there was nothing to load, a load was already
    // running, or the folder's documents request failed. Errors of the page
    // request and lists of unequal lengths (101) reach the caller.
    bool developper(const QModelIndex& index);
    // Removes every row.
    void vider();

    // Expanding in two steps, for a screen that reads off the GUI thread:
    // what the row needs read first (the folder whose documents to read, or
    // the next page, for the load-next row; null and false when the row needs
    // nothing), then, once read and put in place, the rows that show it.
    GenAPI_SousDossier* dossierACharger(const QModelIndex& index) const;
    bool pageSuivanteACharger(const QModelIndex& index) const;
    // The folder's documents under its row, in place of the placeholder.
    void afficherDocuments(const QModelIndex& index);
    // The load-next row gives way to the folders of the object's list from
    // position `premier` (and to a new load-next row while it is not
    // complete).
    void afficherPageSuivante(const QModelIndex& index, int premier);

    // What a row stands for (null for other rows and invalid indexes).
    GenAPI_Document* getDocument(const QModelIndex& index) const;
    GenAPI_SousDossier* getSousDossier(const QModelIndex& index) const;
    bool estLigneSuivants(const QModelIndex& index) const;

private:
    Item* item(const QModelIndex& index) const;
    bool estLigneSuivants(const Item* item) const;
    // Takes the placeholder out of a row's children, announced.
    void retirerEmplacement(Item* item, const QModelIndex& index);

    GenAPI* source = nullptr;
    Item* racine;
};
