#pragma once

#include "ui_PanelSelecteurPiecesJointes.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class ModelListeFichier;
class QItemSelectionModel;

// The ordered attachments of a letter: a table of files (name, size) with
// buttons to add files, remove the selected ones and move them up or down;
// the order is that of sending and printing. A file named like the main
// document or like a listed file is refused, and the user told which. The
// panel remembers the start folder of its dialog and reports the folder of
// the files just added. The table shows the list once initialiser has run.
class PanelSelecteurPiecesJointes : public QWidget
{
    Q_OBJECT

public:
    explicit PanelSelecteurPiecesJointes(QWidget* parent = nullptr);
    ~PanelSelecteurPiecesJointes() override;

    void initialiser();
    // Still the panel's.
    ModelListeFichier* getModele() const { return m_modele.get(); }
    // The rows with a selected cell, each once, ascending.
    QList<int> getLignesSelectionnees() const;
    void setRepertoire(const QString& dossier);

    Ui::PanelSelecteurPiecesJointesClass getUi() const { return ui; }

Q_SIGNALS:
    // The folder of the attachments just added.
    void pathPieceJointeModifie(QString dossier);

public Q_SLOTS:
    // The main document: its file name is refused as an attachment's, its
    // folder becomes the start folder.
    void setNomFichierCourrier(QString chemin);
    void on_supprimerPJ();
    void on_ajouterPJ();
    void on_monterPJ();
    void on_descendrePJ();
    void on_selectionChanged();

private:
    void selectionnerLignes(const QList<int>& lignes);

    Ui::PanelSelecteurPiecesJointesClass ui;
    std::unique_ptr<ModelListeFichier> m_modele;
    std::unique_ptr<QItemSelectionModel> m_selection;
    QString m_repertoire;
    QString m_nomFichierCourrier;
};
