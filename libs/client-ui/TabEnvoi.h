#pragma once

#include "TabQuorvane.h"
#include "ui_TabEnvoi.h"

// The sending tab. Only what the main window calls is here so far; the
// preparations list, composing and sign-and-send come with the sending tab
// itself, which replaces this class as a whole.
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

public Q_SLOTS:
    void on_RafraichirPreparations();
    void on_SupprimerCourrier() override;

private:
    Ui::TabEnvoiClass ui;
};
