/*
 * Builds the update dialog; only the button box's reject is wired.
 */
#include "DialogMiseAJour.h"

DialogMiseAJour::DialogMiseAJour(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}
