#include "signalHandler.h"

#include "Trel.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/GestionnaireSignaux.h"

#include <cstdio>
#include <cstdlib>

void signalHandler(int signal)
{
    // Nothing may unwind out of a signal handler.
    try {
        const QStringList parametres{QStringLiteral("main:signalHandler"),
                                     QStringLiteral("signal recu : ") + signalToString(signal)};
        // Shown, then left to the end of the process.
        auto* exception = new ExceptionsQuorvane(CodeErreur::FATAL, parametres);
        Trel::afficherException(exception);
    } catch (...) {
    }
    // The process ends without running exit handlers and static destructors:
    // other threads may still be using those objects, and the state that a
    // crash left behind must not be worked on further. The trace is already
    // on disk (each line is written and closed at once).
    std::fflush(nullptr);
    std::_Exit(1);
}
