/*
 * A two-column list model, showing name and readable size, over QFile objects that it owns and
 * deletes on removal or destruction. Files are added one at a time and refused when a listed file
 * has the same name; ajouterFichiers deletes the refused ones. monter and descendre reorder a
 * selection in place with QList::move, report a data change over the span involved and return the
 * selection's new rows. getChemins gives the absolute paths in the current order.
 */
#include "exchange/ModelListeFichier.h"

#include "outils/OutilsTexte.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
constexpr int NB_COLONNES = 2;
}

ModelListeFichier::ModelListeFichier() = default;

ModelListeFichier::~ModelListeFichier()
{
    qDeleteAll(m_fichiers);
}

int ModelListeFichier::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_fichiers.size());
}

int ModelListeFichier::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return NB_COLONNES;
}

QVariant ModelListeFichier::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    // Rows past the list give an invalid variant, and a null entry shows "-" in every column.
    if (!index.isValid() || index.row() >= m_fichiers.size())
        return QVariant();
    const QFile* fichier = m_fichiers.at(index.row());
    if (fichier == nullptr)
        return QStringLiteral("-");
    const QFileInfo info(*fichier);
    switch (index.column()) {
    case 0:
        return info.fileName();
    case 1:
        // A size of 0, which is also what QFileInfo reports for a file it cannot find, leaves the
        // cell empty.
        return info.size() > 0 ? tailleLisible(quint64(info.size())) : QString();
    default:
        return QStringLiteral("-");
    }
}

QVariant ModelListeFichier::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return QStringLiteral("Nom");
    case 1:
        return QStringLiteral("Taille");
    default:
        return QVariant();
    }
}

Qt::ItemFlags ModelListeFichier::flags(const QModelIndex& index) const
{
    // The root has no flags: Qt's model contract (checked by its model
    // tester) allows nothing but "drop enabled" there.
    if (!index.isValid())
        return Qt::NoItemFlags;
    return QAbstractListModel::flags(index);
}

bool ModelListeFichier::ajouterFichier(QFile* fichier)
{
    if (fichier == nullptr)
        return false;
    // Only file names are compared, so two files with the same name in different folders count as
    // duplicates; on refusal the caller keeps ownership of the file.
    const QString nom = QFileInfo(*fichier).fileName();
    for (const QFile* present : std::as_const(m_fichiers)) {
        if (present != nullptr && QFileInfo(*present).fileName() == nom)
            return false;
    }
    const int ligne = int(m_fichiers.size());
    beginInsertRows(QModelIndex(), ligne, ligne);
    m_fichiers.append(fichier);
    endInsertRows();
    emit dataChanged(index(ligne, 0), index(ligne, NB_COLONNES - 1));
    return true;
}

void ModelListeFichier::ajouterFichiers(const QStringList& chemins)
{
    for (const QString& chemin : chemins) {
        auto* fichier = new QFile(chemin);
        // A refused file was not taken over, so it is deleted here.
        if (!ajouterFichier(fichier))
            delete fichier;
    }
}

QStringList ModelListeFichier::getChemins() const
{
    QStringList chemins;
    chemins.reserve(m_fichiers.size());
    for (const QFile* fichier : m_fichiers) {
        if (fichier != nullptr)
            chemins << QFileInfo(*fichier).absoluteFilePath();
    }
    return chemins;
}

void ModelListeFichier::supprimerFichier(int ligne)
{
    if (ligne < 0 || ligne >= m_fichiers.size())
        return;
    beginRemoveRows(QModelIndex(), ligne, ligne);
    delete m_fichiers.takeAt(ligne);
    endRemoveRows();
    // After a removal, every remaining row is reported changed.
    if (!m_fichiers.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_fichiers.size()) - 1, NB_COLONNES - 1));
}

void ModelListeFichier::vider()
{
    // Removing from the end keeps each removal a single last row.
    while (!m_fichiers.isEmpty())
        supprimerFichier(int(m_fichiers.size()) - 1);
}

QList<int> ModelListeFichier::selectionTriee(const QList<int>& lignes) const
{
    // The rows are sorted, duplicates are dropped and out-of-range rows removed: {5, 2, 2, -1, 9}
    // on 6 rows gives {2, 5}.
    QList<int> triees = lignes;
    std::sort(triees.begin(), triees.end());
    triees.erase(std::unique(triees.begin(), triees.end()), triees.end());
    triees.removeIf([this](int l) { return l < 0 || l >= m_fichiers.size(); });
    return triees;
}

QList<int> ModelListeFichier::monter(const QList<int>& lignes)
{
    const QList<int> triees = selectionTriee(lignes);
    if (triees.isEmpty())
        return {};

    const int premiere = triees.first();
    // The block gathers just above the first selected row, or stays at 0 when that row is already
    // at the top. For rows {2, 3, 5}, row 2 moves to 1, 3 to 2 and 5 to 3, while the rows between
    // shift down; {1, 2, 3} is returned and rows 1 to 5 are reported.
    const int debut = premiere > 0 ? premiere - 1 : 0;
    if (premiere > 0)
        m_fichiers.move(premiere, debut);
    for (int k = 1; k < triees.size(); ++k) {
        // A row already in place is not moved. Each move goes upwards, so it never changes the
        // indexes of the later selected rows, which lie below it.
        if (triees.at(k) != debut + k)
            m_fichiers.move(triees.at(k), debut + k);
    }

    QList<int> nouvelles;
    for (int k = 0; k < triees.size(); ++k)
        nouvelles << debut + k;
    signalerDeplacement(debut, triees.last());
    return nouvelles;
}

QList<int> ModelListeFichier::descendre(const QList<int>& lignes)
{
    const QList<int> triees = selectionTriee(lignes);
    if (triees.isEmpty())
        return {};

    const int derniere = triees.last();
    const int derniereLigne = int(m_fichiers.size()) - 1;
    // Works like monter in the other direction, gathering the block just below the last selected
    // row. For rows {1, 3, 4} of 6, row 4 goes to 5, 3 to 4 and 1 to 3; the new rows come back
    // last first as {5, 4, 3}, and rows 1 to 5 are reported.
    const int fin = derniere < derniereLigne ? derniere + 1 : derniere;
    if (derniere < derniereLigne)
        m_fichiers.move(derniere, fin);
    const int n = int(triees.size());
    for (int k = 1; k < n; ++k) {
        const int source = triees.at(n - 1 - k);
        if (source != fin - k)
            m_fichiers.move(source, fin - k);
    }

    QList<int> nouvelles;
    for (int k = 0; k < n; ++k)
        nouvelles << fin - k;
    signalerDeplacement(triees.first(), fin);
    return nouvelles;
}

// The moves keep the row count, so no structural notice is due; but without a
// data change a view would keep showing the old order until the next repaint.
void ModelListeFichier::signalerDeplacement(int premiere, int derniere)
{
    emit dataChanged(index(premiere, 0), index(derniere, NB_COLONNES - 1));
}
