#pragma once

// The screen test support, in one include. Every screen test of the suite
// runs under QT_QPA_PLATFORM=offscreen (quorvane_add_test sets it) and uses:
//
//   DossierEcrans              data folder (config/, rsc/), current folder, temporary HOME,
//                              QStandardPaths test mode                       (DossierEcrans.h)
//   RepondeurModal             answers every modal box, dialog and file dialog (RepondeurModal.h)
//   EnregistreurUrl            records QDesktopServices::openUrl instead of opening (EnregistreurUrl.h)
//   EnregistreurNotifications  records tray balloons                             (EnregistreurNotifications.h)
//   EnregistreurSorties        records the process ends the screens ask for    (EnregistreurSorties.h)
//   ProcessusEnfant            runs one test function in a child process      (../ProcessusEnfant.h)
//   ControleEcran              a window on a 1366 x 768 or 800 x 600 screen: fits, every control
//                              within reach, no text cut                       (ControleEcran.h)
//
// Link the test with quorvane_testsupport_ecrans (it brings client-ui):
//   quorvane_add_test(tst_X LABEL client-ui SOURCES tst_X.cpp LIBS quorvane_testsupport_ecrans)
// The main window, the session and the image registry are process-wide: one
// test program per scenario, or log out between cases.

#include "ControleEcran.h"
#include "DossierEcrans.h"
#include "EnregistreurNotifications.h"
#include "EnregistreurSorties.h"
#include "EnregistreurUrl.h"
#include "RepondeurModal.h"

// How long a screen test waits for a save behind an action (QTRY_*_WITH_TIMEOUT):
// the save syncs its file and its folder, seconds on a disk shared with
// other builds at a load of 30, past QTRY's default five.
constexpr int ATTENTE_ENREGISTREMENT_MS = 60000;
