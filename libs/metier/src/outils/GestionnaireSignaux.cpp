#include "outils/GestionnaireSignaux.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace
{
std::atomic<CallbackSignal> g_callback{nullptr};

// Set by the callback of the signal being handled on this thread.
thread_local volatile std::sig_atomic_t t_prisEnCharge = 0;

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

// Written straight to the error output: stdio may hold its lock in the code
// the signal interrupted. The texts are ASCII, so no conversion to the local
// encoding is needed.
void ecrireLigne(int signal)
{
    char ligne[128] = "Signal recu: ";
    std::size_t n = std::strlen(ligne);
    char chiffres[12];
    std::size_t nc = 0;
    unsigned valeur = signal < 0 ? 0u - unsigned(signal) : unsigned(signal);
    do {
        chiffres[nc++] = char('0' + valeur % 10);
        valeur /= 10;
    } while (valeur != 0);
    if (signal < 0)
        ligne[n++] = '-';
    while (nc > 0)
        ligne[n++] = chiffres[--nc];
    for (const char* morceau : {" - ", description(signal), "\n"}) {
        const std::size_t taille = std::strlen(morceau);
        if (n + taille >= sizeof ligne)
            break;
        std::memcpy(ligne + n, morceau, taille);
        n += taille;
    }
    for (std::size_t ecrit = 0; ecrit < n;) {
        const ssize_t r = ::write(STDERR_FILENO, ligne + ecrit, n - ecrit);
        if (r <= 0)
            break;
        ecrit += std::size_t(r);
    }
}
} // namespace

void installerGestionnaireSignaux()
{
    for (int s : {SIGFPE, SIGILL, SIGSEGV, SIGABRT, SIGINT, SIGTERM})
        std::signal(s, gestionnaireSignal);
    // This platform's closed terminal is a stop as well; a caller that chose
    // to outlive its terminal (nohup) keeps it ignored.
    struct sigaction raccrochage {};
    if (::sigaction(SIGHUP, nullptr, &raccrochage) == 0 && raccrochage.sa_handler != SIG_IGN)
        std::signal(SIGHUP, gestionnaireSignal);
}

void enregistrerCallbackSignal(CallbackSignal callback)
{
    installerGestionnaireSignaux();
    g_callback.store(callback);
}

void gestionnaireSignal(int signal)
{
    ecrireLigne(signal);

    // Another signal may interrupt this one on the same thread: each keeps
    // its own answer.
    const std::sig_atomic_t precedent = t_prisEnCharge;
    t_prisEnCharge = 0;
    if (CallbackSignal callback = g_callback.load())
        callback(signal);
    const bool pris = t_prisEnCharge != 0;
    t_prisEnCharge = precedent;
    if (pris)
        return;

    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void signalPrisEnCharge()
{
    t_prisEnCharge = 1;
}

QString signalToString(int signal)
{
    return QString::fromLatin1(description(signal));
}
