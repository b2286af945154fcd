#pragma once

#include "ui_PopUpReleve.h"

#include <QDialog>

class QPushButton;

// The pickup-progress popup of the main window. Only what the main window
// calls is here so far; the progress list comes with the subscriber pickup,
// which replaces this class as a whole.
class PopUpReleve : public QDialog
{
    Q_OBJECT

public:
    explicit PopUpReleve(QWidget* parent = nullptr);

    // Before every pickup: the button enabled and the waiting text.
    void reinitialiser();
    void setTexte(const QString& texte);
    // The "Arrêter" button, which the owner connects to the pickup's stop.
    QPushButton* getBoutonArreter() const;

private:
    Ui::PopUpReleveClass ui;
};
