/*
 * Maps the six service-level radios to and from the Enveloppe level constants. The getter returns
 * the constant of the first checked radio in its order of tests. The setter checks the radio of a
 * given constant.
 */
#include "OptionsNiveauDeService.h"

#include "model/Enveloppe.h"

OptionsNiveauDeService::OptionsNiveauDeService(QWidget* parent)
    : QWidget(parent)
{
    ui.setupUi(this);
}

int OptionsNiveauDeService::getNiveauService() const
{
    if (ui.radioButtonSimple->isChecked())
        return Enveloppe::SIMPLE;
    if (ui.radioButtonPrioritaire->isChecked())
        return Enveloppe::PRIORITAIRE;
    if (ui.radioButtonRecommande->isChecked())
        return Enveloppe::RECOMMANDE;
    if (ui.radioButtonConfirme->isChecked())
        return Enveloppe::CONFIRME;
    if (ui.radioButtonRecommandeAR->isChecked())
        return Enveloppe::RECOMMANDE_AR;
    // Reached when Aucun is checked or when no radio is checked, as on a fresh widget.
    return Enveloppe::AUCUN;
}

void OptionsNiveauDeService::setNiveauService(int niveau)
{
    switch (niveau) {
    case Enveloppe::SIMPLE: ui.radioButtonSimple->setChecked(true); break;
    case Enveloppe::PRIORITAIRE: ui.radioButtonPrioritaire->setChecked(true); break;
    case Enveloppe::RECOMMANDE: ui.radioButtonRecommande->setChecked(true); break;
    case Enveloppe::CONFIRME: ui.radioButtonConfirme->setChecked(true); break;
    case Enveloppe::RECOMMANDE_AR: ui.radioButtonRecommandeAR->setChecked(true); break;
    // Unknown values fall here, so the setter always leaves one radio checked.
    default: ui.radioButtonAucun->setChecked(true); break;
    }
}
