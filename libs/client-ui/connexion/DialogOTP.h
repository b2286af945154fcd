#pragma once

#include "ui_DialogOTP.h"

#include <QDialog>
#include <QString>

// Asks for a one-time code, and can ask the operator once to call the
// user's telephone with one; built on the stack for one use by the
// authentication-means dialog. Cancel forgets what was typed. A guest gets
// no line about the code generator.
class DialogOTP : public QDialog
{
    Q_OBJECT

public:
    DialogOTP();
    ~DialogOTP() override;

    QString getCode() const;

public Q_SLOTS:
    // Refuses an empty code with a warning, the dialog staying open.
    void accept() override;
    // One voice call per showing: the button stays disabled afterwards.
    void demanderOTP();

private:
    Ui::DialogOTPClass ui;
};
