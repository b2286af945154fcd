#pragma once

#include "ui_DialogReleveInvite.h"

#include <QDialog>

// A guest's pickup of one letter. Only what the main window calls is here so
// far; the pickup comes with the guest pickup dialog, which replaces this
// class as a whole.
class DialogReleveInvite : public QDialog
{
    Q_OBJECT

public:
    explicit DialogReleveInvite(QWidget* parent = nullptr);

    // After every login.
    void reinitialiser();

private:
    Ui::DialogReleveInviteClass ui;
};
