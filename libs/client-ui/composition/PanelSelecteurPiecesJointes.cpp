/*
 * Keeps a ModelListeFichier of attachment files and a selection model over it, both owned by the
 * panel, and drives them from four buttons. Adding goes through a multi-file dialog and refuses a
 * file named like the main document or refused by the model. Removing and moving act on the
 * selected rows, then select rows again so the user can go on. The table sees the model only once
 * initialiser has run, and on_selectionChanged keeps the remove and move buttons in step with the
 * selection.
 */
#include "PanelSelecteurPiecesJointes.h"

#include "executerProtege.h"

#include "exchange/ModelListeFichier.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStyle>

#include <algorithm>

PanelSelecteurPiecesJointes::PanelSelecteurPiecesJointes(QWidget* parent)
    : QWidget(parent)
    , m_modele(std::make_unique<ModelListeFichier>())
{
    ui.setupUi(this);
    // The selection model is built on the panel's model here, but the table only receives both in
    // initialiser.
    m_selection = std::make_unique<QItemSelectionModel>(m_modele.get());
    connect(m_selection.get(), &QItemSelectionModel::selectionChanged, this,
            &PanelSelecteurPiecesJointes::on_selectionChanged);
    connect(ui.pushButtonAjouterPJ, &QPushButton::pressed, this, &PanelSelecteurPiecesJointes::on_ajouterPJ);
    connect(ui.pushButtonSupprimerPJ, &QPushButton::pressed, this, &PanelSelecteurPiecesJointes::on_supprimerPJ);
    connect(ui.pushButtonMonterPJ, &QPushButton::pressed, this, &PanelSelecteurPiecesJointes::on_monterPJ);
    connect(ui.pushButtonDescendrePJ, &QPushButton::pressed, this, &PanelSelecteurPiecesJointes::on_descendrePJ);
}

PanelSelecteurPiecesJointes::~PanelSelecteurPiecesJointes()
{
    // The table outlives the members: it lets go of them first.
    ui.tableViewPiecesJointes->setModel(nullptr);
}

void PanelSelecteurPiecesJointes::initialiser()
{
    QTableView* table = ui.tableViewPiecesJointes;
    // The model must be set before the selection model, because a view ignores a selection model
    // built on a model other than its own.
    table->setModel(m_modele.get());
    table->setSelectionModel(m_selection.get());
    table->setColumnWidth(0, 145);
    table->setColumnWidth(1, 50);
    ui.pushButtonMonterPJ->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    ui.pushButtonDescendrePJ->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    // Only adding is possible before a row is selected; on_selectionChanged then sets the other
    // three buttons.
    ui.pushButtonAjouterPJ->setEnabled(true);
    ui.pushButtonSupprimerPJ->setEnabled(false);
    ui.pushButtonMonterPJ->setEnabled(false);
    ui.pushButtonDescendrePJ->setEnabled(false);
    table->setAlternatingRowColors(true);
    table->setShowGrid(true);
    table->setGridStyle(Qt::SolidLine);
    table->resizeRowsToContents();
}

QList<int> PanelSelecteurPiecesJointes::getLignesSelectionnees() const
{
    QList<int> lignes;
    // selectedIndexes holds one index per selected cell, so a row selected across both columns
    // would appear twice; each row is kept once. Cells (2,0), (2,1) and (0,0) give [0, 2].
    for (const QModelIndex& index : m_selection->selectedIndexes())
        if (!lignes.contains(index.row()))
            lignes.append(index.row());
    std::sort(lignes.begin(), lignes.end());
    return lignes;
}

void PanelSelecteurPiecesJointes::setRepertoire(const QString& dossier)
{
    m_repertoire = dossier;
}

void PanelSelecteurPiecesJointes::setNomFichierCourrier(QString chemin)
{
    // An empty path clears both the refused name and the start folder.
    if (chemin.isEmpty()) {
        m_nomFichierCourrier.clear();
        m_repertoire.clear();
        return;
    }
    // "C:/courrier/lettre.pdf" gives the refused name "lettre.pdf" and the start folder
    // "C:/courrier".
    const QFileInfo fichier(chemin);
    m_nomFichierCourrier = fichier.fileName();
    m_repertoire = fichier.path();
}

void PanelSelecteurPiecesJointes::selectionnerLignes(const QList<int>& lignes)
{
    m_selection->clearSelection();
    // Selecting column 0 with the Rows flag extends each selection to the whole row.
    for (int ligne : lignes)
        m_selection->select(m_modele->index(ligne, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void PanelSelecteurPiecesJointes::on_ajouterPJ()
{
    executerProtege("PanelSelecteurPiecesJointes::on_ajouterPJ", [&] {
        // The dialog opens in the remembered folder if it still is a folder, else in the user's
        // Documents folder.
        const QString depart = !m_repertoire.isEmpty() && QFileInfo(m_repertoire).isDir()
                                   ? m_repertoire
                                   : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // "*": a filter of "*.*" would hide every file without a dot in its name.
        const QStringList chemins = QFileDialog::getOpenFileNames(this, tr("Sélection de pièces-jointes"), depart,
                                                                  QStringLiteral("*"));
        if (!chemins.isEmpty()) {
            QStringList refuses;
            QString dernierDossier;
            int ajoutes = 0;
            for (const QString& chemin : chemins) {
                const QFileInfo info(chemin);
                bool accepte = false;
                // Only the name is compared, so a file with the main document's name is refused
                // even when it sits in another folder.
                if (info.fileName() != m_nomFichierCourrier) {
                    auto fichier = std::make_unique<QFile>(info.absoluteFilePath());
                    // On success the QFile is released so the panel no longer frees it; when the
                    // model refuses it, the unique_ptr deletes it at the end of the iteration.
                    if (m_modele->ajouterFichier(fichier.get())) {
                        fichier.release();
                        accepte = true;
                    }
                }
                if (accepte) {
                    dernierDossier = info.absolutePath();
                    ++ajoutes;
                } else {
                    refuses.append(chemin);
                }
            }

            if (!refuses.isEmpty()) {
                // File names are the user's, not markup.
                QStringList echappes;
                for (const QString& chemin : refuses)
                    echappes.append(chemin.toHtmlEscaped());
                QMessageBox boite(QMessageBox::Warning, QStringLiteral("Quorvane"),
                                  tr("<p>Les pièces jointes doivent avoir des noms différents et être différentes du "
                                     "document principal.</p><p>Fichiers non ajoutés: <ul><li>%1</li></ul></p>")
                                      .arg(echappes.join(QStringLiteral("</li><li>"))),
                                  QMessageBox::Ok, this);
                // Rich text makes the escaped list of refused paths show as bullets.
                boite.setTextFormat(Qt::RichText);
                boite.setDefaultButton(QMessageBox::Ok);
                boite.exec();
            }

            // When every file was refused, the folder stays and is reported as it is.
            if (ajoutes > 0)
                m_repertoire = dernierDossier;
            // Emitted whenever the dialog returned files, even if all of them were refused.
            Q_EMIT pathPieceJointeModifie(m_repertoire);

            if (ajoutes > 0) {
                const int total = m_modele->rowCount();
                m_selection->clearSelection();
                // Selects the last ajoutes rows over both columns: with 3 rows before and 2 files
                // added, total is 5 and rows 3 to 4 are selected.
                m_selection->select(QItemSelection(m_modele->index(total - ajoutes, 0), m_modele->index(total - 1, 1)),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
                ui.tableViewPiecesJointes->setFocus();
            }
        }
        ui.tableViewPiecesJointes->resizeRowsToContents();
    });
}

void PanelSelecteurPiecesJointes::on_supprimerPJ()
{
    executerProtege("PanelSelecteurPiecesJointes::on_supprimerPJ", [&] {
        // The list is ascending, so its first entry is the lowest selected row.
        const QList<int> lignes = getLignesSelectionnees();
        // From the highest, so that the lower rows keep their numbers.
        for (auto it = lignes.crbegin(); it != lignes.crend(); ++it)
            m_modele->supprimerFichier(*it);
        const int plusBasse = lignes.isEmpty() ? 0 : lignes.first();
        // The row just above the lowest removed one is selected, so removing rows 2 and 4 selects
        // row 1. When row 0 was removed, row 0 of what remains is selected, or the selection is
        // cleared if the table is empty. With nothing selected, row 0 is selected if there is one.
        const int aSelectionner = plusBasse >= 1 ? plusBasse - 1 : (m_modele->rowCount() > 0 ? 0 : -1);
        if (aSelectionner >= 0)
            m_selection->setCurrentIndex(m_modele->index(aSelectionner, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        else
            m_selection->clearSelection();
        ui.tableViewPiecesJointes->resizeRowsToContents();
        ui.tableViewPiecesJointes->setFocus();
    });
}

void PanelSelecteurPiecesJointes::on_monterPJ()
{
    executerProtege("PanelSelecteurPiecesJointes::on_monterPJ", [&] {
        // The rows returned by the model are selected; when it returns none, the selection is left
        // as it is.
        const QList<int> deplacees = m_modele->monter(getLignesSelectionnees());
        if (!deplacees.isEmpty())
            selectionnerLignes(deplacees);
        ui.tableViewPiecesJointes->resizeRowsToContents();
        ui.tableViewPiecesJointes->setFocus();
    });
}

void PanelSelecteurPiecesJointes::on_descendrePJ()
{
    executerProtege("PanelSelecteurPiecesJointes::on_descendrePJ", [&] {
        const QList<int> deplacees = m_modele->descendre(getLignesSelectionnees());
        if (!deplacees.isEmpty())
            selectionnerLignes(deplacees);
        ui.tableViewPiecesJointes->resizeRowsToContents();
        ui.tableViewPiecesJointes->setFocus();
    });
}

void PanelSelecteurPiecesJointes::on_selectionChanged()
{
    executerProtege("PanelSelecteurPiecesJointes::on_selectionChanged", [&] {
        const bool selection = !getLignesSelectionnees().isEmpty();
        // Moving needs a selection and at least two rows in the model; removing needs only a
        // selection.
        const bool plusieurs = selection && m_modele->rowCount() >= 2;
        ui.pushButtonSupprimerPJ->setEnabled(selection);
        ui.pushButtonMonterPJ->setEnabled(plusieurs);
        ui.pushButtonDescendrePJ->setEnabled(plusieurs);
    });
}
