/*
 * Fills the preferences form from the current session and from the subscriber's configuration.
 */
#include "DialogPreferences.h"

#include "Trel.h"

#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

namespace
{
// Used when the pickup count is missing from the configuration or is not a number.
constexpr int RELEVES_SIMULTANES_PAR_DEFAUT = 10;
}

DialogPreferences::DialogPreferences(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void DialogPreferences::charger()
{
    Session* session = Trel::getSession();
    // Without a session the form keeps whatever it already shows.
    if (!session)
        return;
    ui.checkBoxCompte->setChecked(session->getSauverLoginMotDePasse());
    ui.checkBoxContacts->setChecked(session->getSauverContacts());
    ui.checkBoxPreparations->setChecked(session->getSauverPreparations());
    ui.checkBoxReceptions->setChecked(session->getSauverReceptions());
    // A key counts as on only when its text is exactly "true": an empty value, "1" or "TRUE" leave
    // the box unchecked.
    const auto vrai = [](const QString& cle) {
        return ConfigurationQuorvane::getParametre(cle, CONFIGURATION_ABONNE) == QLatin1String("true");
    };
    ui.checkBoxModeBatch->setChecked(vrai(ClesConfiguration::COMPTE_MODE_BATCH));
    ui.checkBoxLettreT->setChecked(vrai(ClesConfiguration::COMPTE_LETTRE_T));
    // toInt sets nombre to false on an empty or non-numeric value, e.g. "abc" gives 10 in the spin
    // box, "4" gives 4.
    bool nombre = false;
    const int releves = ConfigurationQuorvane::getParametre(ClesConfiguration::RESEAU_NB_THREADS_RELEVE,
                                                            CONFIGURATION_ABONNE)
                            .toInt(&nombre);
    ui.spinBoxNbeThreadsReleve->setValue(nombre ? releves : RELEVES_SIMULTANES_PAR_DEFAUT);
}

int DialogPreferences::getNiveauService() const
{
    Session* session = Trel::getSession();
    // Returns -1 when no session is open.
    return session ? session->getNiveauService() : -1;
}
