/*
 * Shows the session's preparations in the sending tab's table and selects a given operation's row.
 */
#include "TabEnvoi.h"

#include "Trel.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Session.h"

#include <QItemSelectionModel>

TabEnvoi::TabEnvoi(QWidget* parent)
    : TabQuorvane(parent)
{
    ui.setupUi(this);
    // Without a session at construction the table has no model and selectionnerOperation returns
    // at once.
    if (Session* session = Trel::getSession())
        ui.tableViewEnvoi->setModel(session->getPreparations());
    ui.tableViewEnvoi->setSelectionBehavior(QAbstractItemView::SelectRows);
}

void TabEnvoi::selectionnerOperation(Operation* operation)
{
    auto* modele = dynamic_cast<ModelListeOperation*>(ui.tableViewEnvoi->model());
    QItemSelectionModel* selection = ui.tableViewEnvoi->selectionModel();
    if (!operation || !modele || !selection)
        return;
    // An operation the list does not hold gives the row count.
    const int ligne = modele->indexOf(operation);
    // Rejects both a negative row and the row count given for an operation the list does not hold.
    if (ligne < 0 || ligne >= modele->rowCount())
        return;
    // Clears the previous selection, selects the whole row and makes it current.
    selection->setCurrentIndex(modele->index(ligne, 0), QItemSelectionModel::ClearAndSelect
                                                            | QItemSelectionModel::Current
                                                            | QItemSelectionModel::Rows);
}

void TabEnvoi::initialiser()
{
}

void TabEnvoi::fermerWizards()
{
}

void TabEnvoi::on_RafraichirPreparations()
{
}

void TabEnvoi::on_SupprimerCourrier()
{
}
