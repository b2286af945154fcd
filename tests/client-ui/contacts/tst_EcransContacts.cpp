// The contact screens under the offscreen platform: the column mapping and
// the import run, the contact files loaded at start (remote ones against the
// loopback HTTPS peer), the address book and its search proxy. One data
// folder and one main window (whose session and error display the screens
// use) for the whole program; each class runs in turn.
#include "SupportContacts.h"
#include "SupportEcrans.h"

#include "PkiTest.h"
#include "ProcessusEnfant.h"

#include "Images.h"
#include "Trel.h"

#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QApplication>
#include <QFile>

#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVANE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVANE_LSAN 1
#endif
#endif
#ifdef QUORVANE_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
DossierEcrans* g_dossier = nullptr;
} // namespace

DossierEcrans& SupportContacts::dossier()
{
    return *g_dossier;
}

int main(int argc, char* argv[])
{
#ifdef QUORVANE_LSAN
    // A child checking for leaks counts only what its test allows.
    if (ProcessusEnfant::estEnfant())
        __lsan_disable();
#endif
    QApplication application(argc, argv);
    auto dossier = std::make_unique<DossierEcrans>();
    g_dossier = dossier.get();
    // A front-end address: a login reads the list, nothing here connects to it.
    dossier->ecrireFichier(QStringLiteral("config/serveurs.ini"), "[Serveurs_Frontaux]\nAdresse_IP\\1=127.0.0.1:9\n");
    ConfigurationQuorvane::setParametre(ClesConfiguration::SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"),
                                        CONFIGURATION_SYSTEME);
    // The test authority, as an installation names it for HTTPS.
    if (!QFile::copy(PkiTest::chemin(QStringLiteral("ac/racine.crt")), dossier->fichier(QStringLiteral("config/autorites.pem"))))
        return 1;
    ConfigurationQuorvane::setParametre(QStringLiteral("Reseau/Fichier_Autorites_HTTPS"), QStringLiteral("autorites.pem"),
                                        CONFIGURATION_SYSTEME);
    chargerImages();
    if (!Trel::instance())
        return 1;
    SupportContacts::connecterAbonne();

    // A child process runs one function of the address book's class.
    if (ProcessusEnfant::estEnfant())
        return testerCarnetAdresses(argc, argv);
    int echecs = 0;
    for (auto tester : {testerProxyRechercheContacts, testerDialogImport, testerFichiersContacts, testerCarnetAdresses})
        echecs += tester(argc, argv);
    // The main window takes its session and dialogs with it, before the data
    // folder goes: nothing is left for the leak checker.
    delete Trel::instance();
    return echecs;
}
