/*
 * Maps four radio buttons and a day spin box to a paper-routing mode and a delay, using
 * OptionsEnveloppe's constants. Any edit of the spin box checks the delay radio through
 * on_CheckRadioPapierDelai. That is why setModeEnvoiPapier sets the delay before the radio.
 */
#include "ModeEnvoiPapier.h"

#include "executerProtege.h"

#include "model/OptionsEnveloppe.h"

#include <QtGlobal>

ModeEnvoiPapier::ModeEnvoiPapier(QWidget* parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    // Before the connection: a fresh widget keeps its radio, at 2 days.
    ui.spinBoxDelaiJours->setRange(DELAI_PAPIER_MIN, DELAI_PAPIER_MAX);
    connect(ui.spinBoxDelaiJours, &QSpinBox::valueChanged, this, &ModeEnvoiPapier::on_CheckRadioPapierDelai);
}

int ModeEnvoiPapier::delaiBorne(int jours)
{
    // Clamps both ways: a value below DELAI_PAPIER_MIN returns the minimum, one above
    // DELAI_PAPIER_MAX returns the maximum.
    return qBound(DELAI_PAPIER_MIN, jours, DELAI_PAPIER_MAX);
}

int ModeEnvoiPapier::getModeEnvoiPapier() const
{
    // The radios are tested in this order. The final 0 covers the case where no radio is checked
    // and equals the subscription choice.
    if (ui.radioButtonOptionsAbonnement->isChecked())
        return 0;
    if (ui.radioButtonPapierDelai->isChecked())
        return OptionsEnveloppe::PAPIER_SI_NON_RELEVE;
    if (ui.radioButtonPapierInhibe->isChecked())
        return OptionsEnveloppe::PAPIER_INHIBE;
    if (ui.radioButtonPapierForce->isChecked())
        return OptionsEnveloppe::PAPIER_FORCE;
    return 0;
}

int ModeEnvoiPapier::getDelaiJours() const
{
    return ui.spinBoxDelaiJours->value();
}

void ModeEnvoiPapier::setModeEnvoiPapier(int mode, int jours)
{
    // A changed delay checks the delay radio; the mode's radio comes after, so
    // that it wins.
    ui.spinBoxDelaiJours->setValue(delaiBorne(jours));
    switch (mode) {
    case 0: ui.radioButtonOptionsAbonnement->setChecked(true); break;
    case OptionsEnveloppe::PAPIER_SI_NON_RELEVE: ui.radioButtonPapierDelai->setChecked(true); break;
    case OptionsEnveloppe::PAPIER_FORCE: ui.radioButtonPapierForce->setChecked(true); break;
    // PAPIER_INHIBE and every unlisted value, combined bits included, land here.
    default: ui.radioButtonPapierInhibe->setChecked(true); break;
    }
}

void ModeEnvoiPapier::on_CheckRadioPapierDelai()
{
    executerProtege("ModeEnvoiPapier::on_CheckRadioPapierDelai", [&] { ui.radioButtonPapierDelai->setChecked(true); });
}
