/*
 * Holds the logic of the wizard's first step. The constructor hides the "none" service level and
 * wires the level buttons to on_niveauDeServiceChanged and the two eIDAS buttons to the clearing
 * of warnings. rafraichir loads the preferences' routing and then their level, and that level
 * change runs the slot, which shows or hides the eIDAS group from the level, the routing and the
 * account setting. estNiveauServiceChoisi and majIdentificationForte are the checks that raise
 * warnings, and effacerAvertissementsResolus lowers them once the missing choice is made.
 */
#include "WizardGenererPageGeneration.h"

#include "DialogPreferences.h"
#include "Trel.h"
#include "executerProtege.h"

#include "model/Enveloppe.h"
#include "model/OptionsEnveloppe.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

namespace
{
// Only exactly "true" switches it on.
bool identificationForte()
{
    return ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_IDENTIFICATION_FORTE, CONFIGURATION_ABONNE)
           == QStringLiteral("true");
}

bool niveauEidas(int niveau)
{
    // Only these two levels can carry an eIDAS choice.
    return niveau == Enveloppe::RECOMMANDE || niveau == Enveloppe::RECOMMANDE_AR;
}
} // namespace

WizardGenererPageGeneration::WizardGenererPageGeneration(QWidget* parent)
    : QWizardPage(parent)
{
    ui.setupUi(this);
    const Ui::OptionsNiveauDeServiceClass niveaux = ui.widgetOptionsNiveauDeService->getUi();
    // With "none" out of reach, a level is missing only while no button is checked, which the
    // level widget reports as -1 (see estNiveauServiceChoisi).
    niveaux.radioButtonAucun->hide();
    // Qt emits toggled for both the button left and the button taken, so the slot runs twice per
    // change; it reads the current level each time, so both runs end in the same state.
    for (QRadioButton* bouton : {niveaux.radioButtonSimple, niveaux.radioButtonPrioritaire, niveaux.radioButtonRecommande,
                                 niveaux.radioButtonConfirme, niveaux.radioButtonRecommandeAR})
        connect(bouton, &QRadioButton::toggled, this, &WizardGenererPageGeneration::on_niveauDeServiceChanged);
    for (QRadioButton* bouton : {ui.radioButtonQualifie, ui.radioButtonNonQualifie})
        connect(bouton, &QRadioButton::toggled, this, &WizardGenererPageGeneration::effacerAvertissementsResolus);
}

void WizardGenererPageGeneration::rafraichir(const QString& sousTitre)
{
    // 1.
    setSubTitle(sousTitre);
    // 2. The routing first: a level change below looks at it.
    DialogPreferences* preferences = Trel::instance()->getDialogPreferences();
    const ModeEnvoiPapier* routage = preferences->getUi().widgetModeEnvoiPapier;
    ui.widgetModeEnvoiPapier->setModeEnvoiPapier(routage->getModeEnvoiPapier(), routage->getDelaiJours());
    // 3.
    if (!identificationForte())
        ui.groupBoxNiveauEidas->hide();
    // 4.
    ui.widgetOptionsNiveauDeService->setNiveauService(preferences->getNiveauService());
    // 5.
    ui.labelAvertissementNiveauService->hide();
    ui.labelAvertissementNiveauEidas->hide();
    // 6.
    ui.widgetOptionsLettreT->initialiser();
}

void WizardGenererPageGeneration::on_niveauDeServiceChanged(bool)
{
    executerProtege("WizardGenererPageGeneration::on_niveauDeServiceChanged", [this] {
        const int niveau = ui.widgetOptionsNiveauDeService->getNiveauService();
        // When the level needs eIDAS but the account has no strong identification, the group's
        // visibility is left as it is; rafraichir has already hidden it then.
        if (!niveauEidas(niveau) || ui.widgetModeEnvoiPapier->getModeEnvoiPapier() == OptionsEnveloppe::PAPIER_FORCE)
            ui.groupBoxNiveauEidas->hide();
        else if (identificationForte())
            ui.groupBoxNiveauEidas->show();
        effacerAvertissementsResolus();
        // Makes the wizard ask the page again whether it is complete, since the level may just
        // have been chosen.
        Q_EMIT completeChanged();
    });
}

bool WizardGenererPageGeneration::estNiveauServiceChoisi()
{
    const bool choisi = ui.widgetOptionsNiveauDeService->getNiveauService() != -1;
    ui.labelAvertissementNiveauService->setVisible(!choisi);
    return choisi;
}

bool WizardGenererPageGeneration::majIdentificationForte()
{
    if (!identificationForte())
        return true;
    // Cleared first, so that a warning from an earlier check does not stay up when this check
    // passes.
    ui.labelAvertissementNiveauEidas->hide();
    // A hidden group (forced printing) asks for nothing: its warning could
    // not be seen.
    if (ui.groupBoxNiveauEidas->isHidden())
        return true;
    // For example, with level RECOMMANDE and neither radio button checked, the page is refused and
    // the warning shows; with level RECOMMANDE_AR and "qualifié" checked, it passes.
    if (niveauEidas(ui.widgetOptionsNiveauDeService->getNiveauService()) && !ui.radioButtonQualifie->isChecked()
        && !ui.radioButtonNonQualifie->isChecked()) {
        ui.labelAvertissementNiveauEidas->show();
        return false;
    }
    return true;
}

void WizardGenererPageGeneration::effacerAvertissementsResolus()
{
    const int niveau = ui.widgetOptionsNiveauDeService->getNiveauService();
    if (niveau != -1)
        ui.labelAvertissementNiveauService->hide();
    if (!niveauEidas(niveau) || ui.radioButtonQualifie->isChecked() || ui.radioButtonNonQualifie->isChecked())
        ui.labelAvertissementNiveauEidas->hide();
}
