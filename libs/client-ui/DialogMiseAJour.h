#pragma once

#include "ui_DialogMiseAJour.h"

#include <QDialog>

// The update dialog, built without parent by the main window. Only what the
// main window's construction needs is here so far; its modes come with the
// update dialog itself, which replaces this class as a whole.
class DialogMiseAJour : public QDialog
{
    Q_OBJECT

public:
    explicit DialogMiseAJour(QWidget* parent = nullptr);

private:
    Ui::DialogMiseAJourClass ui;
};
