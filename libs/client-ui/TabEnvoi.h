#pragma once

#include "TabQuorvane.h"
#include "ui_TabEnvoi.h"

class Operation;

// The sending tab. Only what the main window calls is here so far, and the
// session's preparations in the table; composing, editing and sign-and-send
// come with the sending tab itself, which replaces this class as a whole.
class TabEnvoi : public TabQuorvane
{
    Q_OBJECT

public:
    explicit TabEnvoi(QWidget* parent = nullptr);

    // After login and on every show of the main window.
    void initialiser();
    // A copy of the form's widget pointers.
    Ui::TabEnvoiClass getUi() const { return ui; }
    // Closes and deletes the open compose wizards.
    void fermerWizards();
    // That preparation's row alone becomes the selection; nothing for null or
    // for an operation the list does not hold.
    void selectionnerOperation(Operation* operation);

public Q_SLOTS:
    void on_RafraichirPreparations();
    void on_SupprimerCourrier() override;

private:
    Ui::TabEnvoiClass ui;
};
