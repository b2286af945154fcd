/*
 * Turns the print-option radios and the check box into InfosCourrierHybride constants and back.
 * setOptions shows stored values. creerInfosCourrierHybride packs the three current readings into
 * a new record.
 */
#include "OptionsPapier.h"

#include "model/InfosCourrierHybride.h"

OptionsPapier::OptionsPapier(QWidget* parent)
    : QWidget(parent)
{
    ui.setupUi(this);
}

int OptionsPapier::getRectoVerso() const
{
    return ui.radioButtonRectoVerso->isChecked() ? InfosCourrierHybride::RECTO_VERSO : InfosCourrierHybride::RECTO;
}

int OptionsPapier::getCouleur() const
{
    return ui.radioButtonCouleur->isChecked() ? InfosCourrierHybride::COULEUR : InfosCourrierHybride::NOIR_ET_BLANC;
}

int OptionsPapier::getFormatEnveloppe() const
{
    return ui.checkBoxForceGrandeEnveloppe->isChecked() ? InfosCourrierHybride::C4 : InfosCourrierHybride::NON_FORCEE;
}

void OptionsPapier::setOptions(int rectoVerso, int couleur, int formatEnveloppe)
{
    // Each pair is set both ways, unchecking one radio and checking the other, so the pair ends in
    // opposite states whatever it showed before.
    const bool deuxFaces = rectoVerso == InfosCourrierHybride::RECTO_VERSO;
    (deuxFaces ? ui.radioButtonRecto : ui.radioButtonRectoVerso)->setChecked(false);
    (deuxFaces ? ui.radioButtonRectoVerso : ui.radioButtonRecto)->setChecked(true);
    const bool enCouleur = couleur == InfosCourrierHybride::COULEUR;
    (enCouleur ? ui.radioButtonNoirEtBlanc : ui.radioButtonCouleur)->setChecked(false);
    (enCouleur ? ui.radioButtonCouleur : ui.radioButtonNoirEtBlanc)->setChecked(true);
    // Only the C4 constant checks the box; any other value clears it.
    ui.checkBoxForceGrandeEnveloppe->setChecked(formatEnveloppe == InfosCourrierHybride::C4);
}

InfosCourrierHybride* OptionsPapier::creerInfosCourrierHybride() const
{
    return new InfosCourrierHybride(getRectoVerso(), getCouleur(), getFormatEnveloppe());
}
