#pragma once

#include "ui_DialogPreferences.h"

#include <QDialog>

// The subscriber's preferences. Only what the main window reads is here so
// far (the saving choices, advanced options and pickup count); the folders,
// certificate, paper options, service level and metadata come with the
// preferences dialog itself, which replaces this class as a whole.
class DialogPreferences : public QDialog
{
    Q_OBJECT

public:
    explicit DialogPreferences(QWidget* parent = nullptr);

    // Shows the session's values (after every login, and after a cancel).
    void charger();
    // A copy of the form's widget pointers.
    Ui::dialogPreferencesClass getUi() const { return ui; }
    // The default service level chosen (-1: none).
    int getNiveauService() const;

private:
    Ui::dialogPreferencesClass ui;
};
