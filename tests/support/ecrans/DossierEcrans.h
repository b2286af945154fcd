#pragma once

#include "DossierDonneesTest.h"

// The data folder of a screen test: everything DossierDonneesTest gives (a
// temporary data folder made current, "config/" with the settings files and
// MessagesUtilisateur.ini, a temporary HOME, QStandardPaths' test mode, the
// trace in <data folder>/traces.log, the settings store opened on it), plus
// the installed pictures under "rsc/" (icons, logo, stamps, animation), which
// the image registry reads relative to the current folder.
//
//     DossierEcrans dossier;                          // with rsc/
//     DossierEcrans sansImages(DossierEcrans::SansImages);
//
// The main window, the session and the image registry live for the whole
// process: a screen test program keeps one DossierEcrans for its whole run
// (initTestCase/cleanupTestCase), or logs out between cases.
class DossierEcrans : public DossierDonneesTest
{
public:
    enum Images { AvecImages, SansImages };

    explicit DossierEcrans(Images images = AvecImages);

    // Absolute path of the data folder's "rsc/".
    QString dossierImages() const;
};
