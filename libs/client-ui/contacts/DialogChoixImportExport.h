#pragma once

#include "ui_DialogChoixImportExport.h"

#include <QDialog>

// Asks the address book's user which of import, contact files loaded at
// start or export to run; each choice describes itself when checked.
class DialogChoixImportExport : public QDialog
{
    Q_OBJECT

public:
    explicit DialogChoixImportExport(QWidget* parent = nullptr);

    // 0 import, 1 contact files loaded at start, 2 export, -1 none checked.
    int getChoix() const;

    Ui::DialogChoixImportExportClass getUi() const { return ui; }

public Q_SLOTS:
    void on_changeChoixImporter(bool coche);
    void on_changeChoixImporterDynamique(bool coche);
    void on_changeChoixExporter(bool coche);

private:
    Ui::DialogChoixImportExportClass ui;
};
