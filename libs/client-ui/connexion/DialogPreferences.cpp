/*
 * Fills the preference widgets from the session and the subscriber configuration, and resets a tab
 * to fixed defaults on request. charger is the only path from stored values into the widgets.
 * Storing is left to the caller on acceptance, so getNiveauService and the widgets show the last
 * loaded or edited state. The two account options that the user cannot turn on alone are watched
 * on toggle and turned back off with a message while the dialog is visible.
 */
#include "DialogPreferences.h"

#include "ModeEnvoiPapier.h"
#include "ModuleMetaDonnees.h"
#include "OptionsPapier.h"
#include "SelecteurFichier.h"
#include "SelecteurRepertoire.h"
#include "Trel.h"

#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/Trace.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace
{
const QString TITRE_MODIFICATION = QStringLiteral("Modification des préférences");

// True only for the exact text "true" in the subscriber configuration; any other value, an empty
// one included, reads as false.
bool vrai(const QString& cle)
{
    return ConfigurationQuorvane::getParametre(cle, CONFIGURATION_ABONNE) == QLatin1String("true");
}

// Tab indexes in the order of the form's tab widget; charger and the reset switch both rely on
// this order.
enum Onglet { ONGLET_PARAMETRAGE = 0, ONGLET_MISE_EN_PAGE = 1, ONGLET_OPTIONS_ENVOI = 2 };
} // namespace

DialogPreferences::DialogPreferences(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui.pushButtonDefaut, &QPushButton::clicked, this, &DialogPreferences::on_ReinitialisationValeursParDefaut);
    // Both account options share one slot, which finds the box to uncheck through sender().
    connect(ui.checkBoxLettreT, &QCheckBox::toggled, this, &DialogPreferences::afficherMessageOptionAvancee);
    connect(ui.checkBoxIdentificationForte, &QCheckBox::toggled, this,
            &DialogPreferences::afficherMessageOptionAvancee);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

int DialogPreferences::relevesSimultanes(const QString& valeur)
{
    // Example: "" gives 10 and "4" gives 4. "4x" fails toInt, so it is traced and gives 10. A
    // negative value such as "-3" converts and is returned unchanged; the spin box's range applies
    // when it is set.
    if (valeur.isEmpty())
        return RELEVES_SIMULTANES_PAR_DEFAUT;
    bool nombre = false;
    const int releves = valeur.toInt(&nombre, 10);
    if (nombre)
        return releves;
    // A bad value must not stop every login: the default shows, and the
    // next acceptance writes a good one.
    Trace::tracer(QStringLiteral("DialogPreferences - Reseau/NB_THREADS_RELEVE n'est pas un entier : ") + valeur);
    return RELEVES_SIMULTANES_PAR_DEFAUT;
}

void DialogPreferences::charger()
{
    // 1.
    Session* session = Trel::getSession();
    ui.checkBoxCompte->setChecked(session->getSauverLoginMotDePasse());
    ui.checkBoxContacts->setChecked(session->getSauverContacts());
    ui.checkBoxPreparations->setChecked(session->getSauverPreparations());
    ui.checkBoxReceptions->setChecked(session->getSauverReceptions());
    // A null or empty path empties the field, so nothing from an earlier load stays shown.
    const QString* certificat = session->getCheminCertificat();
    if (certificat && !certificat->isEmpty())
        ui.widgetCertificatDefaut->setChemin(*certificat);
    else
        ui.widgetCertificatDefaut->vider();
    ui.widgetEmplacementExtraction->setChemin(session->getEmplacementExtraction());
    ui.widgetEmplacementSauvegarde->setChemin(session->getEmplacementSauvegarde());
    ui.widgetEmplacementPartage->setChemin(session->getEmplacementPartage());
    ui.widgetOptionsPapier->setOptions(session->getModeDuplex(), session->getImpressionCouleur(),
                                       session->getForcerGrandeEnveloppe());
    ui.widgetModeEnvoiPapier->setModeEnvoiPapier(session->getModeEnvoiPapier(), session->getDelaiEnvoiPapier());

    // 2.
    ui.tabWidgetPreferences->setCurrentIndex(ONGLET_PARAMETRAGE);

    // 3.
    ui.checkBoxModeBatch->setChecked(vrai(ClesConfiguration::COMPTE_MODE_BATCH));
    ui.checkBoxLettreT->setChecked(vrai(ClesConfiguration::COMPTE_LETTRE_T));
    ui.checkBoxIdentificationForte->setChecked(vrai(ClesConfiguration::COMPTE_IDENTIFICATION_FORTE));

    // 4.
    ui.spinBoxNbeThreadsReleve->setValue(relevesSimultanes(
        ConfigurationQuorvane::getParametre(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, CONFIGURATION_ABONNE)));

    // 5.
    setNiveauService(session->getNiveauService());

    // 6.
    ui.widgetMetadonnees->chargerValeursParDefaut();
}

int DialogPreferences::getNiveauService() const
{
    // The radios are tested in this fixed order and the first checked one wins. "Aucun" is not
    // tested, so it falls to -1, as does the case where no button is checked.
    if (ui.radioButtonSimple->isChecked())
        return 10;
    if (ui.radioButtonPrioritaire->isChecked())
        return 20;
    if (ui.radioButtonRecommande->isChecked())
        return 30;
    if (ui.radioButtonConfirme->isChecked())
        return 35;
    if (ui.radioButtonRecommandeAR->isChecked())
        return 40;
    return -1;
}

void DialogPreferences::setNiveauService(int niveau)
{
    // Inverse of getNiveauService for the five known values. setNiveauService(35) checks Confirme
    // and getNiveauService then returns 35; setNiveauService(7) checks Aucun, which reads back as
    // -1.
    switch (niveau) {
    case 10:
        ui.radioButtonSimple->setChecked(true);
        break;
    case 20:
        ui.radioButtonPrioritaire->setChecked(true);
        break;
    case 30:
        ui.radioButtonRecommande->setChecked(true);
        break;
    case 35:
        ui.radioButtonConfirme->setChecked(true);
        break;
    case 40:
        ui.radioButtonRecommandeAR->setChecked(true);
        break;
    default:
        ui.radioButtonAucun->setChecked(true);
        break;
    }
}

void DialogPreferences::setCertificatParDefaut(bool parDefaut)
{
    Session* session = Trel::getSession();
    // True only reloads the field from the session's path; the false branch alone writes to the
    // session, clearing its default certificate.
    if (parDefaut) {
        const QString* chemin = session->getCheminCertificat();
        if (chemin && !chemin->isEmpty())
            ui.widgetCertificatDefaut->setChemin(*chemin);
        else
            ui.widgetCertificatDefaut->vider();
        return;
    }
    ui.widgetCertificatDefaut->vider();
    session->setCheminCertificat(QString());
}

void DialogPreferences::on_EditCertificat()
{
}

void DialogPreferences::on_ReinitialisationValeursParDefaut()
{
    // The index comes from the tab widget and is compared with the Onglet values; an index outside
    // the three leaves every widget as it was.
    switch (ui.tabWidgetPreferences->currentIndex()) {
    case ONGLET_PARAMETRAGE:
        ui.checkBoxCompte->setChecked(false);
        ui.checkBoxContacts->setChecked(true);
        ui.checkBoxPreparations->setChecked(true);
        ui.checkBoxReceptions->setChecked(true);
        ui.widgetCertificatDefaut->vider();
        // The default extraction folder is "Mes Courriers" under the Documents location that Qt
        // reports for this platform.
        ui.widgetEmplacementExtraction->setChemin(
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Mes Courriers"));
        // The save folder defaults to the subscriber configuration's own folder.
        ui.widgetEmplacementSauvegarde->setChemin(ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE));
        ui.widgetEmplacementPartage->setChemin(QString());
        break;
    case ONGLET_MISE_EN_PAGE:
        ui.widgetOptionsPapier->setOptions(0, 0, 0);
        ui.widgetModeEnvoiPapier->setModeEnvoiPapier(32, 2);
        break;
    case ONGLET_OPTIONS_ENVOI:
        // -1 matches no level, so the "Aucun" radio is checked.
        setNiveauService(-1);
        ui.checkBoxModeBatch->setChecked(false);
        ui.checkBoxLettreT->setChecked(false);
        ui.checkBoxIdentificationForte->setChecked(false);
        // The same value that relevesSimultanes returns for a missing or bad stored value.
        ui.spinBoxNbeThreadsReleve->setValue(RELEVES_SIMULTANES_PAR_DEFAUT);
        ui.widgetMetadonnees->vider();
        break;
    default:
        break;
    }
}

void DialogPreferences::afficherMessageRedemarrer(bool afficher)
{
    // With false nothing is shown; the default argument makes a plain call show the message.
    if (afficher)
        QMessageBox::information(this, TITRE_MODIFICATION,
                                 QStringLiteral("Vous devez redémarrer l'application pour prendre en compte les "
                                                "changements."));
}

void DialogPreferences::afficherMessageDanger()
{
    QMessageBox::information(this, TITRE_MODIFICATION,
                             QStringLiteral("Attention, cette option est destinée aux utilisateurs avertis.<br>"));
}

void DialogPreferences::afficherMessageOptionAvancee(bool checked)
{
    // While charger fills the hidden dialog, values from the settings stay.
    if (!checked || !isVisible())
        return;
    QMessageBox::information(this, TITRE_MODIFICATION,
                             QStringLiteral("L'activation de cette option requiert la modification du compte "
                                            "abonné.<br>Merci de contacter le support Quorvane pour mettre en place "
                                            "cette fonctionnalité."));
    // The sender is one of the two option boxes. Setting it to false emits toggled(false), which
    // the early return above ignores, so no second message appears.
    if (auto* option = qobject_cast<QCheckBox*>(sender()))
        option->setChecked(false);
}
