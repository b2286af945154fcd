/*
 * Builds the address-book dialog's widgets from its designer form.
 */
#include "DialogCarnetAdresses.h"

DialogCarnetAdresses::DialogCarnetAdresses(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
}

void DialogCarnetAdresses::initialiser()
{
}
