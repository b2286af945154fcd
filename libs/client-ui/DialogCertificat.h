#pragma once

#include "ui_DialogCertificat.h"

#include <QDialog>

// The choice of the strong-authentication means. Only what the main window
// calls is here so far; the certificate file, certificate store and one-time
// code come with the authentication-means dialog, which replaces this class
// as a whole.
class DialogCertificat : public QDialog
{
    Q_OBJECT

public:
    // Listens to the main window's initCertificatParDefaut.
    explicit DialogCertificat(QWidget* parent = nullptr);

    void preselectionnerCertificatParDefaut();
    // At logout and quit: forgets the means and the secret chosen.
    void reinitialiser();

public Q_SLOTS:
    void on_InitCertificatParDefaut();

private:
    Ui::DialogCertificatClass ui;
};
