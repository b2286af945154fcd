/*
 * Shows three radio choices (import, contact files loaded at start, export) with OK and Cancel.
 * Checking a choice replaces the description label's text with that choice's explanation. getChoix
 * then reads which button is checked once the dialog has closed.
 */
#include "DialogChoixImportExport.h"

DialogChoixImportExport::DialogChoixImportExport(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    // OK and Cancel close the dialog through accept and reject, so exec returns Accepted or
    // Rejected.
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui.radioButtonImporter, &QRadioButton::toggled, this, &DialogChoixImportExport::on_changeChoixImporter);
    connect(ui.radioButtonImporterDynamique, &QRadioButton::toggled, this,
            &DialogChoixImportExport::on_changeChoixImporterDynamique);
    connect(ui.radioButtonExporter, &QRadioButton::toggled, this, &DialogChoixImportExport::on_changeChoixExporter);
}

// The buttons are tested in the order import, files loaded at start, export, and the first checked
// one wins. The result is -1 only when none is checked.
int DialogChoixImportExport::getChoix() const
{
    if (ui.radioButtonImporter->isChecked())
        return 0;
    if (ui.radioButtonImporterDynamique->isChecked())
        return 1;
    if (ui.radioButtonExporter->isChecked())
        return 2;
    return -1;
}

void DialogChoixImportExport::on_changeChoixImporter(bool coche)
{
    // toggled fires for the button that loses the check and for the one that gains it. Only the
    // one gaining it writes, so the label never goes blank between two choices.
    if (coche)
        ui.labelDescription->setText(tr("Importer des contacts provenant d’un fichier Excel.\nLes contacts sont "
                                        "ajoutés au carnet d'adresses et sont modifiables.\n\n"));
}

void DialogChoixImportExport::on_changeChoixImporterDynamique(bool coche)
{
    if (coche)
        ui.labelDescription->setText(
            tr("A chaque lancement de Trel, les fichiers sont automatiquement chargés dans le carnet "
               "d'adresses.\n\nAttention, les modifications doivent se faire sur les fichiers sources, tout "
               "changement depuis Trel sera perdu à la prochaine session.\n\n"));
}

void DialogChoixImportExport::on_changeChoixExporter(bool coche)
{
    if (coche)
        ui.labelDescription->setText(tr("Exporter les contacts vers un fichier pour les utiliser dans d'autres "
                                        "programmes.\nLe type de fichier est un .csv\n\n"));
}
