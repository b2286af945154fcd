#pragma once

#include "WizardInscription.h"
#include "ui_TabInscription.h"

#include <QPointer>
#include <QWidget>

class Destinataire;
class Trel;


// The registration tab of the main window: what the eIDAS identity check asks
// for, and the button that opens the registration wizard, which the tab owns
// (the wizard's parent is the main window, so that it stays above it).
class TabInscription : public QWidget
{
    Q_OBJECT

public:
    explicit TabInscription(Trel* fenetre);
    ~TabInscription() override;

    // Fills the wizard from a recipient (which stays the caller's); the
    // caller then opens it.
    void preremplir(const Destinataire* destinataire);
    WizardInscription* getWizard() const { return m_wizard; }

    Ui::TabInscriptionClass getUi() const { return ui; }

public Q_SLOTS:
    // Shows the wizard without blocking.
    void on_DemanderInscription();

private:
    Ui::TabInscriptionClass ui;
    // A child of the main window, which may delete it first at its end.
    QPointer<WizardInscription> m_wizard;
};
