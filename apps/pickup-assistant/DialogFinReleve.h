#pragma once

#include "ui_DialogFinReleve.h"

#include <QDialog>

class BilanReleve;

// The pickup assistant's closing box: how many letters were written into the
// chosen folder and where, then each letter that was not, in a list that
// scrolls however many they are.
class DialogFinReleve : public QDialog
{
    Q_OBJECT

public:
    DialogFinReleve(const BilanReleve& bilan, QWidget* parent = nullptr);

    Ui::DialogFinReleveClass getUi() const { return ui; }

private:
    Ui::DialogFinReleveClass ui;
};
