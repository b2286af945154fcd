/*
 * Builds the guest pickup dialog; its cancel button closes it.
 */
#include "DialogReleveInvite.h"

DialogReleveInvite::DialogReleveInvite(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    connect(ui.boutonAnnuler, &QPushButton::clicked, this, &QDialog::close);
}

void DialogReleveInvite::reinitialiser()
{
}
