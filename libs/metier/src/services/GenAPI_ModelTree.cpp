/*
 * Serves a Qt item model built from a tree of Item nodes under racine, taken from one GenAPI
 * object's folder list. Top-level rows are folders, each given an empty placeholder child so that
 * the view draws an expander, followed by a load-next row (no folder, no document) while the list
 * is incomplete. Expanding replaces a folder's placeholder with its documents, or replaces the
 * load-next row with the next page's folders. developper does the load and the display in one
 * call, while dossierACharger or pageSuivanteACharger followed by afficherDocuments or
 * afficherPageSuivante split the two. The model owns only its Items; their folder and document
 * pointers belong to the GenAPI object.
 */
#include "services/GenAPI_ModelTree.h"

#include "services/GenAPI.h"
#include "services/GenAPI_Document.h"
#include "services/GenAPI_SousDossier.h"

GenAPI_ModelTree::Item::Item(Item* parent, const QString& texte, GenAPI_SousDossier* sousDossier,
                             GenAPI_Document* document)
    : texte(texte)
    , sousDossier(sousDossier)
    , document(document)
    , parent(parent)
{
}

GenAPI_ModelTree::Item::~Item()
{
    qDeleteAll(enfants);
}

int GenAPI_ModelTree::Item::row() const
{
    if (!parent)
        return 0;
    // indexOf gives -1 when this item is not among its parent's children.
    return int(parent->enfants.indexOf(const_cast<Item*>(this)));
}

QString GenAPI_ModelTree::texteSuivants()
{
    // With pages of 50 this reads " --- Charger les 50 dossiers suivants ---".
    return QStringLiteral(" --- Charger les ") + QString::number(GenAPI::TAILLE_PAGE)
           + QStringLiteral(" dossiers suivants ---");
}

GenAPI_ModelTree::GenAPI_ModelTree(QObject* parent)
    : QAbstractItemModel(parent)
    , racine(new Item(nullptr, QString(), nullptr, nullptr))
{
}

GenAPI_ModelTree::~GenAPI_ModelTree()
{
    delete racine;
}

GenAPI_ModelTree::Item* GenAPI_ModelTree::item(const QModelIndex& index) const
{
    // An invalid index stands for the root, so rowCount of the root index is the number of
    // top-level rows.
    return index.isValid() ? static_cast<Item*>(index.internalPointer()) : racine;
}

bool GenAPI_ModelTree::estLigneSuivants(const Item* element) const
{
    // The load-next row is known by its shape alone: top-level, with neither folder nor document,
    // which every folder row has.
    return element && element->parent == racine && !element->sousDossier && !element->document;
}

QModelIndex GenAPI_ModelTree::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    // value() with a null default turns a row out of range into an invalid index.
    Item* enfant = item(parent)->enfants.value(row, nullptr);
    return enfant ? createIndex(row, column, enfant) : QModelIndex();
}

QModelIndex GenAPI_ModelTree::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    Item* parentItem = item(index)->parent;
    // Top-level items have the root as parent, and the root is shown as the invalid index.
    if (!parentItem || parentItem == racine)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int GenAPI_ModelTree::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, as Qt tree views expect.
    if (parent.column() > 0)
        return 0;
    return int(item(parent)->enfants.size());
}

int GenAPI_ModelTree::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant GenAPI_ModelTree::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return QVariant();
    return item(index)->texte;
}

QVariant GenAPI_ModelTree::headerData(int, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("Dossiers iNot Actes");
    return QVariant();
}

Qt::ItemFlags GenAPI_ModelTree::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

void GenAPI_ModelTree::ajouterSousDossiers(GenAPI* objet, int premier)
{
    source = objet;
    if (!objet)
        return;
    const QList<GenAPI_SousDossier*>& sousDossiers = objet->getSousDossiers();
    // Example: 120 folders from position 100, list incomplete: 20 folder rows plus the load-next
    // row, so 21 rows are appended after the existing ones. A position past the end gives no
    // folder rows.
    const int debut = std::max(premier, 0);
    const int nombre = std::max(int(sousDossiers.size()) - debut, 0);
    const bool suivants = !objet->estToutCharge();
    const int lignes = nombre + (suivants ? 1 : 0);
    // With nothing to insert no begin/end pair is emitted, since an empty range is not valid for
    // beginInsertRows; `source` is still recorded.
    if (lignes == 0)
        return;

    const int premiereLigne = int(racine->enfants.size());
    beginInsertRows(QModelIndex(), premiereLigne, premiereLigne + lignes - 1);
    for (int i = debut; i < sousDossiers.size(); ++i) {
        GenAPI_SousDossier* sousDossier = sousDossiers.at(i);
        auto* ligne = new Item(racine, sousDossier->getIntitule(), sousDossier, nullptr);
        // The empty placeholder gives the row an expander before its documents are read.
        ligne->enfants.append(new Item(ligne, QString(), nullptr, nullptr));
        racine->enfants.append(ligne);
    }
    if (suivants) {
        auto* ligne = new Item(racine, texteSuivants(), nullptr, nullptr);
        ligne->enfants.append(new Item(ligne, QString(), nullptr, nullptr));
        racine->enfants.append(ligne);
    }
    endInsertRows();
}

void GenAPI_ModelTree::retirerEmplacement(Item* element, const QModelIndex& index)
{
    // The placeholder is always the first child. It is deleted only after endRemoveRows, once the
    // view no longer refers to it.
    beginRemoveRows(index, 0, 0);
    Item* emplacement = element->enfants.takeFirst();
    endRemoveRows();
    delete emplacement;
}

GenAPI_SousDossier* GenAPI_ModelTree::dossierACharger(const QModelIndex& index) const
{
    const Item* element = item(index);
    // A folder loaded earlier (its first child a document row) is not loaded again.
    if (element == racine || element->enfants.isEmpty() || element->enfants.first()->document)
        return nullptr;
    return element->sousDossier;
}

bool GenAPI_ModelTree::pageSuivanteACharger(const QModelIndex& index) const
{
    const Item* element = item(index);
    // `source` is needed to read the next page, so a row from a model without an object loads
    // nothing.
    return element != racine && !element->enfants.isEmpty() && estLigneSuivants(element) && source;
}

void GenAPI_ModelTree::afficherDocuments(const QModelIndex& index)
{
    Item* element = item(index);
    if (!dossierACharger(index))
        return;
    // The placeholder goes even when the folder has no documents; the row then has no children and
    // dossierACharger skips it from then on.
    retirerEmplacement(element, index);
    const QList<GenAPI_Document*>& documents = element->sousDossier->getDocuments();
    if (!documents.isEmpty()) {
        beginInsertRows(index, 0, int(documents.size()) - 1);
        for (GenAPI_Document* document : documents)
            element->enfants.append(new Item(element, document->getIntitule(), nullptr, document));
        endInsertRows();
    }
}

void GenAPI_ModelTree::afficherPageSuivante(const QModelIndex& index, int premier)
{
    Item* element = item(index);
    if (!pageSuivanteACharger(index))
        return;
    // Found again by pointer, then removed and deleted. Because the load-next row is always last,
    // the new folders appended at the end take its place.
    const int ligne = int(racine->enfants.indexOf(element));
    beginRemoveRows(QModelIndex(), ligne, ligne);
    racine->enfants.removeAt(ligne);
    endRemoveRows();
    delete element;
    ajouterSousDossiers(source, premier);
}

bool GenAPI_ModelTree::developper(const QModelIndex& index)
{
    // A view may ask again while a load lets its events through.
    if (GenAPI::estChargementEnCours())
        return false;
    if (GenAPI_SousDossier* sousDossier = dossierACharger(index)) {
        // Loaded before any row changes: a failure leaves the row as it was.
        if (!sousDossier->charger())
            return false;
        afficherDocuments(index);
        return true;
    }
    if (pageSuivanteACharger(index)) {
        GenAPI* objet = source;
        // The count before loading is the first position of the new page: with 50 folders loaded,
        // the new rows start at 50.
        const int charges = int(objet->getSousDossiers().size());
        // The load lets events through: the row is found again, not trusted.
        const QPersistentModelIndex ligne(index);
        objet->chargerSousDossiers();
        if (ligne.isValid())
            afficherPageSuivante(ligne, charges);
        return true;
    }
    return false;
}

void GenAPI_ModelTree::vider()
{
    // The new root is in place before endRemoveRows, so the views see an empty model; the old tree
    // is deleted only afterwards. `source` is kept.
    Item* ancienne = racine;
    const int lignes = int(racine->enfants.size());
    if (lignes > 0)
        beginRemoveRows(QModelIndex(), 0, lignes - 1);
    racine = new Item(nullptr, QString(), nullptr, nullptr);
    if (lignes > 0)
        endRemoveRows();
    delete ancienne;
}

GenAPI_Document* GenAPI_ModelTree::getDocument(const QModelIndex& index) const
{
    return index.isValid() ? item(index)->document : nullptr;
}

GenAPI_SousDossier* GenAPI_ModelTree::getSousDossier(const QModelIndex& index) const
{
    return index.isValid() ? item(index)->sousDossier : nullptr;
}

bool GenAPI_ModelTree::estLigneSuivants(const QModelIndex& index) const
{
    return index.isValid() && estLigneSuivants(item(index));
}
