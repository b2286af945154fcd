#pragma once

#include "TabQuorvane.h"
#include "ui_TabReception.h"

// The receiving tab. Only what the main window calls is here so far; the
// received mail, its actions and the update banner come with the receiving
// tab itself, which replaces this class as a whole.
class TabReception : public TabQuorvane
{
    Q_OBJECT

public:
    explicit TabReception(QWidget* parent = nullptr);

    // After login and on every show of the main window.
    void initialiser();

Q_SIGNALS:
    void demandeInfosMiseAJour();

public Q_SLOTS:
    void on_SupprimerCourrier() override;

private:
    Ui::TabReceptionClass ui;
};
