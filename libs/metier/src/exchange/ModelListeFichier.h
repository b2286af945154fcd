#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

class QFile;

// The ordered attachments of a letter being composed: one row per file, two
// columns ("Nom", "Taille"). The row order is the order of the attachments in
// the envelope built from getChemins(). The file objects only name files on
// disk: the model never opens them, and owns them once added.
// Used by the composition screens on the interface thread only.
class ModelListeFichier : public QAbstractListModel
{
public:
    ModelListeFichier();
    ~ModelListeFichier() override;

    ModelListeFichier(const ModelListeFichier&) = delete;
    ModelListeFichier& operator=(const ModelListeFichier&) = delete;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // False, and the object stays the caller's, when a listed file has the
    // same file name (folder ignored, case included).
    bool ajouterFichier(QFile* fichier);
    // Duplicates are refused silently (and their file objects freed).
    void ajouterFichiers(const QStringList& chemins);
    QStringList getChemins() const;
    void supprimerFichier(int ligne);
    void vider();

    // Gather the selected rows into one block one row up (down) and return the
    // block's rows: ascending for monter, descending for descendre.
    QList<int> monter(const QList<int>& lignes);
    QList<int> descendre(const QList<int>& lignes);

private:
    // The selected rows that exist, ascending, each once.
    QList<int> selectionTriee(const QList<int>& lignes) const;
    void signalerDeplacement(int premiere, int derniere);

    QList<QFile*> m_fichiers;
};
