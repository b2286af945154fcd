#include "signalHandler.h"

#include "RelaisSignaux.h"
#include "Trel.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/GestionnaireSignaux.h"

#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace
{
// The first crash on its way to the event loop; another one then means the
// loop will not run.
std::atomic<int> g_crash{0};
} // namespace

void signalHandler(int signal)
{
    // Async-signal-safe from here to the end: no allocation, lock or Qt.
    if (RelaisSignaux::estArret(signal)) {
        // After a crash nothing is saved and the end is the crash's (1).
        if (g_crash.load() != 0) {
            signalPrisEnCharge();
            return;
        }
        if (!RelaisSignaux::relayer(signal))
            ::_exit(1);
        signalPrisEnCharge();
        return;
    }
    const bool interface = RelaisSignaux::surFilInterface();
    int aucun = 0;
    if (!g_crash.compare_exchange_strong(aucun, signal)) {
        // The interface thread faults again (a real fault returns to the same
        // instruction), or a second thread crashes meanwhile.
        if (interface)
            ::_exit(1);
        RelaisSignaux::attendreFin();
    }
    if (!RelaisSignaux::relayer(signal))
        ::_exit(1);
    RelaisSignaux::armerDelaiCrash();
    if (!interface)
        RelaisSignaux::attendreFin();
    // abort() ends the process by the signal's default action once the
    // handler returns: the loop would never show anything.
    if (signal == SIGABRT)
        ::_exit(1);
    signalPrisEnCharge();
}

void afficherErreurSignal(int signal)
{
    try {
        const QStringList parametres{QStringLiteral("main:signalHandler"),
                                     QStringLiteral("signal recu : ") + signalToString(signal)};
        // Shown, then left to the end of the process.
        auto* exception = new ExceptionsQuorvane(CodeErreur::FATAL, parametres);
        // Runs in the box's own event loop, once the box is shown.
        QTimer::singleShot(0, [] { RelaisSignaux::boiteAffichee(); });
        Trel::afficherException(exception);
    } catch (...) {
    }
    // The process ends without running exit handlers and static destructors:
    // the crashed thread is still parked on what it held, and the state that a
    // crash left behind must not be worked on further. The trace is already
    // on disk (each line is written and closed at once).
    std::fflush(nullptr);
    std::_Exit(1);
}
