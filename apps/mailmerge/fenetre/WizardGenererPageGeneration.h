#pragma once

#include "ui_WizardGenererPageGeneration.h"

#include <QString>
#include <QWizardPage>

// Step 1 of the generation wizard: the PDF input, the service level, the
// prepaid return, the eIDAS level (only for accounts with strong
// identification, at levels 30 and 40, and not for forced printing) and the
// paper routing. Its defaults come from the client's preferences.
class WizardGenererPageGeneration : public QWizardPage
{
    Q_OBJECT

public:
    explicit WizardGenererPageGeneration(QWidget* parent = nullptr);

    // Subtitle and the preferences' defaults; warnings hidden.
    void rafraichir(const QString& sousTitre);
    // False (warning shown) while no level is chosen.
    bool estNiveauServiceChoisi();
    // False (warning shown) while the shown eIDAS group waits for a choice.
    bool majIdentificationForte();

    Ui::WizardGenererPageGenerationClass getUi() const { return ui; }

public Q_SLOTS:
    void on_niveauDeServiceChanged(bool);

private:
    // A warning says what is still missing: it goes once the choice is made.
    void effacerAvertissementsResolus();

    Ui::WizardGenererPageGenerationClass ui;
};
