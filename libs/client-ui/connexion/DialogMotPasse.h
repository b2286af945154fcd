#pragma once

#include "ui_DialogMotPasse.h"

#include <QDialog>
#include <QString>

// Asks for the password of a certificate file; built on the stack for one
// use by the authentication-means dialog. Cancel forgets what was typed.
class DialogMotPasse : public QDialog
{
    Q_OBJECT

public:
    // The window title (the form's own is replaced).
    explicit DialogMotPasse(const QString& titre);
    ~DialogMotPasse() override;

    QString getMotDePasse() const;

public Q_SLOTS:
    // Refuses an empty password with a warning, the dialog staying open.
    void accept() override;

private:
    Ui::DialogMotPasseClass ui;
};
