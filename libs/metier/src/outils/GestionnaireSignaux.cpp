#include "outils/GestionnaireSignaux.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace
{
std::atomic<CallbackSignal> g_callback{nullptr};

// The descriptions are matched by symbolic name, not number: the numbers
// differ between platforms (SIGABRT is 22 on one, 6 here).
const char* description(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT - interruption (typiquement Ctrl+C)";
    case SIGILL:
        return "SIGILL - illegal instruction (pb de droit a priori)";
    case SIGFPE:
        return "SIGFPE - fatal arithmetic error";
    case SIGSEGV:
        return "SIGSEGV - segmentation fault";
    case SIGTERM:
        return "SIGTERM - commande kill recue";
    case SIGABRT:
        return "SIGABRT - erreur du prgm lui meme qui genere un abort (?)";
    default:
        return "signal non repertoriee.";
    }
}
} // namespace

void installerGestionnaireSignaux()
{
    for (int s : {SIGFPE, SIGILL, SIGSEGV, SIGABRT, SIGINT, SIGTERM})
        std::signal(s, gestionnaireSignal);
}

void enregistrerCallbackSignal(CallbackSignal callback)
{
    installerGestionnaireSignaux();
    g_callback.store(callback);
}

void gestionnaireSignal(int signal)
{
    // The texts are ASCII, so no conversion to the local encoding is needed,
    // and nothing here allocates.
    std::fprintf(stderr, "Signal recu: %d - %s\n", signal, description(signal));
    std::fflush(stderr);

    if (CallbackSignal callback = g_callback.load())
        callback(signal);

    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

QString signalToString(int signal)
{
    return QString::fromLatin1(description(signal));
}
