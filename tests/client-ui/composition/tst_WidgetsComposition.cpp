// The compose widgets under the offscreen platform: recipient form, file and
// folder selectors, service level, paper routing, prepaid return, print
// options, document metadata and attachments; then the compose wizard's two
// pages and the wizard. One data folder and one main window (whose session
// and error display the widgets use) for the whole program; each test class
// runs in turn.
#include "SupportComposition.h"
#include "SupportEcrans.h"

#include "Images.h"
#include "Trel.h"

#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QApplication>

#include <memory>

namespace
{
DossierEcrans* g_dossier = nullptr;
} // namespace

DossierEcrans& SupportComposition::dossier()
{
    return *g_dossier;
}

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    auto dossier = std::make_unique<DossierEcrans>();
    g_dossier = dossier.get();
    // A front-end address: a login reads the list, nothing here connects to it.
    dossier->ecrireFichier(QStringLiteral("config/serveurs.ini"), "[Serveurs_Frontaux]\nAdresse_IP\\1=127.0.0.1:9\n");
    ConfigurationQuorvane::setParametre(ClesConfiguration::SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"),
                                        CONFIGURATION_SYSTEME);
    chargerImages();
    if (!Trel::instance())
        return 1;

    int echecs = 0;
    for (auto tester : {testerPanelDestinataire, testerSelecteurs, testerOptionsEnvoi, testerOptionsPapier,
                        testerModuleMetaDonnees, testerPanelSelecteurPiecesJointes, testerPageDestinataire,
                        testerPageComposition, testerWizardComposer, testerCapturesComposition})
        echecs += tester(argc, argv);
    return echecs;
}
