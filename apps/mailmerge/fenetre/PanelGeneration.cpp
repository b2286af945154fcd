/*
 * Shows the PDF input of a generation as a file or a folder choice, and keeps it in one subscriber
 * setting. The signals wired at construction decide which selector is visible, so charger only has
 * to check the right button. sauver writes both paths to the same key, the folder's last, and
 * getChemin reads the checked kind.
 */
#include "PanelGeneration.h"

#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QFileInfo>

PanelGeneration::PanelGeneration(QWidget* parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    // Each selector follows its button's checked state: toggled(true) shows it and toggled(false)
    // hides it. The folder button also drives the sub-folder box, which is visible but stays
    // disabled and unchecked.
    connect(ui.radioButtonFichier, &QRadioButton::toggled, ui.widgetSelecteurCourrier, &QWidget::setVisible);
    connect(ui.radioButtonRepertoire, &QRadioButton::toggled, ui.widgetSelecteurRepertoire, &QWidget::setVisible);
    connect(ui.radioButtonRepertoire, &QRadioButton::toggled, ui.checkBoxSousRepertoires, &QWidget::setVisible);
}

void PanelGeneration::charger()
{
    ui.widgetSelecteurCourrier->setFiltre(QStringLiteral("*.pdf"));
    ui.widgetSelecteurRepertoire->hide();
    // Sub-folders are not walked: the box only says so.
    ui.checkBoxSousRepertoires->hide();
    ui.checkBoxSousRepertoires->setEnabled(false);
    ui.checkBoxSousRepertoires->setChecked(false);

    const QString chemin =
        ConfigurationQuorvane::getParametre(ClesConfiguration::PUBLIPOSTAGE_FICHIER_OU_DOSSIER, CONFIGURATION_ABONNE);
    // Only a path naming an existing folder selects the folder choice; an empty or missing path,
    // or a file's, goes to the file selector.
    if (QFileInfo(chemin).isDir()) {
        ui.radioButtonRepertoire->setChecked(true);
        ui.widgetSelecteurRepertoire->show();
        ui.widgetSelecteurRepertoire->setChemin(chemin);
    } else {
        ui.widgetSelecteurCourrier->setChemin(chemin);
    }
}

void PanelGeneration::sauver()
{
    ConfigurationQuorvane::setParametre(ClesConfiguration::PUBLIPOSTAGE_FICHIER_OU_DOSSIER,
                                        ui.widgetSelecteurCourrier->getChemin(), CONFIGURATION_ABONNE);
    if (ui.radioButtonRepertoire->isChecked())
        ConfigurationQuorvane::setParametre(ClesConfiguration::PUBLIPOSTAGE_FICHIER_OU_DOSSIER,
                                            ui.widgetSelecteurRepertoire->getChemin(), CONFIGURATION_ABONNE);
}

QString PanelGeneration::getChemin() const
{
    return ui.radioButtonFichier->isChecked() ? ui.widgetSelecteurCourrier->getChemin()
                                              : ui.widgetSelecteurRepertoire->getChemin();
}
