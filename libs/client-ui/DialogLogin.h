#pragma once

#include "ui_DialogLogin.h"

#include <QDialog>

// The login dialog, built without parent by the main window. Only what the
// main window calls is here so far; the login itself (subscriber or guest,
// password digest, remembered account) comes with the login dialog, which
// replaces this class as a whole.
class DialogLogin : public QDialog
{
    Q_OBJECT

public:
    DialogLogin();

    // Fills the fields again from the session, before the dialog is shown.
    void remplir();

private:
    Ui::DialogLoginClass ui;
};
