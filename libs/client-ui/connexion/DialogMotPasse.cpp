/*
 * Asks for a certificate password and returns it through getMotDePasse. An empty entry cannot
 * close the dialog as accepted, and both Cancel and destruction empty the field.
 */
#include "DialogMotPasse.h"

#include "Images.h"

#include <QMessageBox>
#include <QPushButton>

DialogMotPasse::DialogMotPasse(const QString& titre)
{
    ui.setupUi(this);
    // Connected before the reject slot, so Cancel empties the field first and getMotDePasse then
    // returns an empty text.
    connect(ui.buttonBox, &QDialogButtonBox::rejected, ui.textMotPasse, &QLineEdit::clear);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &DialogMotPasse::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ui.textMotPasse->setFocus();
    setWindowTitle(titre);
    if (const QPixmap* image = getImageCertificat())
        ui.labelIconeCertificat->setPixmap(*image);
}

DialogMotPasse::~DialogMotPasse()
{
    ui.textMotPasse->clear();
}

QString DialogMotPasse::getMotDePasse() const
{
    return ui.textMotPasse->text();
}

void DialogMotPasse::accept()
{
    if (ui.textMotPasse->text().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Mot de passe"), QStringLiteral("Veuillez saisir un mot de passe."));
        ui.textMotPasse->setFocus();
        return;
    }
    QDialog::accept();
}
