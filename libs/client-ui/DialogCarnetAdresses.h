#pragma once

#include "ui_DialogCarnetAdresses.h"

#include <QDialog>

// The address book. Only what the main window calls is here so far; the
// contact search, editing, import and export come with the address book
// itself, which replaces this class as a whole.
class DialogCarnetAdresses : public QDialog
{
    Q_OBJECT

public:
    explicit DialogCarnetAdresses(QWidget* parent = nullptr);

    // After every login.
    void initialiser();

private:
    Ui::DialogCarnetAdressesClass ui;
};
