/*
 * Builds the authentication-means dialog, wires its OK and Cancel buttons to accept and reject,
 * and follows the main window's request to preselect the default certificate.
 */
#include "DialogCertificat.h"

#include "Trel.h"

DialogCertificat::DialogCertificat(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The connection is made only when the parent is the Trel main window; any other or null
    // parent leaves the dialog without it.
    if (auto* fenetre = qobject_cast<Trel*>(parent))
        connect(fenetre, &Trel::initCertificatParDefaut, this, &DialogCertificat::on_InitCertificatParDefaut);
}

void DialogCertificat::preselectionnerCertificatParDefaut()
{
}

void DialogCertificat::reinitialiser()
{
}

void DialogCertificat::on_InitCertificatParDefaut()
{
}
