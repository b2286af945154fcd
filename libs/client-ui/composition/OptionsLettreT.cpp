/*
 * Drives the prepaid-return panel. initialiser sets the validity date, its allowed range from a
 * given day, and the return level. majAffichage decides what shows from the session's right and
 * from the check box. Hosts read the results through the getters. setLettreT and the other setters
 * change only the widgets, so visibility follows only after majAffichage runs.
 */
#include "OptionsLettreT.h"

#include "Trel.h"
#include "executerProtege.h"

#include "exchange/Session.h"
#include "model/Enveloppe.h"

// From day D, the fields come out in PlageValidite's order: default D+30, minimum D+1, maximum
// D+182.
OptionsLettreT::PlageValidite OptionsLettreT::plageValidite(const QDate& aujourdhui)
{
    return {aujourdhui.addDays(30), aujourdhui.addDays(1), aujourdhui.addDays(182)};
}

OptionsLettreT::OptionsLettreT(QWidget* parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    // Only the user's click: a host's setLettreT refreshes through majAffichage.
    connect(ui.checkBoxTAller, &QCheckBox::clicked, this, &OptionsLettreT::on_checkBoxTAllerChanged);
}

void OptionsLettreT::initialiser()
{
    initialiser(QDate::currentDate());
}

void OptionsLettreT::initialiser(const QDate& aujourdhui)
{
    const PlageValidite plage = plageValidite(aujourdhui);
    ui.dateTimeEditTDateValidite->setDate(plage.defaut);
    ui.dateTimeEditTDateValidite->setMinimumDate(plage.minimum);
    ui.dateTimeEditTDateValidite->setMaximumDate(plage.maximum);
    // Every call resets the return level to simple, whatever was chosen before.
    setNiveauServiceRetour(Enveloppe::SIMPLE);
    majAffichage();
}

bool OptionsLettreT::isLettreT() const
{
    return ui.checkBoxTAller->isChecked();
}

void OptionsLettreT::setLettreT(bool lettreT)
{
    ui.checkBoxTAller->setChecked(lettreT);
}

QDateTime OptionsLettreT::getDateValidite() const
{
    return ui.dateTimeEditTDateValidite->dateTime();
}

void OptionsLettreT::setDateValidite(const QDateTime& date)
{
    ui.dateTimeEditTDateValidite->setDateTime(date);
}

int OptionsLettreT::getNiveauServiceRetour() const
{
    return ui.widgetOptionsNiveauDeServiceTRetour->getNiveauService();
}

void OptionsLettreT::setNiveauServiceRetour(int niveau)
{
    ui.widgetOptionsNiveauDeServiceTRetour->setNiveauService(niveau);
}

void OptionsLettreT::majAffichage()
{
    // This is hidden on every refresh, so the user cannot pick "no level" for the return letter
    // from the radios.
    ui.widgetOptionsNiveauDeServiceTRetour->getUi().radioButtonAucun->hide();
    const Session* session = Trel::getSession();
    // Without a session, the whole group stays hidden.
    ui.groupBoxLettreT->setVisible(session != nullptr && session->estLettreTAutorisee());
    const bool coche = ui.checkBoxTAller->isChecked();
    ui.labelTDateValidite->setVisible(coche);
    ui.dateTimeEditTDateValidite->setVisible(coche);
    ui.widgetOptionsNiveauDeServiceTRetour->setVisible(coche);
}

void OptionsLettreT::on_checkBoxTAllerChanged(bool /*coche*/)
{
    executerProtege("OptionsLettreT::on_checkBoxTAllerChanged", [&] { majAffichage(); });
}
