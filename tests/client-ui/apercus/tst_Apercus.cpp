// The envelope panel and the document preview under the offscreen platform.
// One data folder (with the installed pictures) for the whole program; each
// widget's test class runs in turn. Pictures of both for a person to look at:
//   QUORVANE_CAPTURES=/tmp/captures QT_QPA_PLATFORM=offscreen build/bin/tst_Apercus
#include "SupportApercus.h"
#include "SupportEcrans.h"

#include "Images.h"

#include <QApplication>

#include <memory>

namespace
{
DossierEcrans* g_dossier = nullptr;
} // namespace

DossierEcrans& SupportApercus::dossier()
{
    return *g_dossier;
}

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    auto dossier = std::make_unique<DossierEcrans>();
    g_dossier = dossier.get();
    chargerImages();

    int echecs = 0;
    for (auto tester : {testerPanelEnveloppe, testerWidgetApercuDocument})
        echecs += tester(argc, argv);
    return echecs;
}
