#include "RelaisSignaux.h"

#include "Trel.h"
#include "executerProtege.h"
#include "signalHandler.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace
{
std::atomic<int> g_ecriture{-1};
std::atomic<pid_t> g_filInterface{0};
// Set once the event loop has read a crash: it ends the process from then on.
std::atomic<bool> g_crashPrisEnCharge{false};
// How long a crashed thread waits for the event loop to read its crash.
constexpr int ATTENTE_MAX_MS = 10000;
constexpr int PAS_MS = 50;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read from a signal handler");

bool estArret(int signal)
{
    return signal == SIGTERM || signal == SIGINT;
}
} // namespace

RelaisSignaux::RelaisSignaux(int lecture, QObject* parent)
    : QObject(parent)
    , m_lecture(lecture)
{
    m_notificateur = new QSocketNotifier(lecture, QSocketNotifier::Read, this);
    connect(m_notificateur, &QSocketNotifier::activated, this, &RelaisSignaux::lire);
}

void RelaisSignaux::installer()
{
    if (g_ecriture.load() >= 0 || !QCoreApplication::instance())
        return;
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_filInterface.store(::gettid());
    // Lives as long as the application object.
    new RelaisSignaux(tube[0], QCoreApplication::instance());
    g_ecriture.store(tube[1]);
}

bool RelaisSignaux::relayer(int signal) noexcept
{
    const int ecriture = g_ecriture.load();
    if (ecriture < 0)
        return false;
    const unsigned char octet = static_cast<unsigned char>(signal);
    const int erreur = errno;
    // A full pipe already holds a signal the loop has yet to read.
    const bool ecrit = ::write(ecriture, &octet, 1) == 1 || errno == EAGAIN;
    errno = erreur;
    return ecrit;
}

bool RelaisSignaux::surFilInterface() noexcept
{
    return ::gettid() == g_filInterface.load();
}

void RelaisSignaux::attendreFin() noexcept
{
    const timespec pas{0, PAS_MS * 1000000L};
    for (int attendu = 0; attendu < ATTENTE_MAX_MS && !g_crashPrisEnCharge.load(); attendu += PAS_MS)
        ::nanosleep(&pas, nullptr);
    if (!g_crashPrisEnCharge.load())
        ::_exit(1);
    for (;;)
        ::pause();
}

void RelaisSignaux::lire()
{
    unsigned char octets[64];
    int crash = 0;
    bool arret = false;
    for (;;) {
        const ssize_t lus = ::read(m_lecture, octets, sizeof octets);
        if (lus <= 0)
            break;
        for (ssize_t i = 0; i < lus; ++i) {
            if (estArret(octets[i]))
                arret = true;
            else if (crash == 0)
                crash = octets[i];
        }
    }
    if (crash != 0) {
        g_crashPrisEnCharge.store(true);
        afficherErreurSignal(crash);
    }
    if (arret)
        executerProtege("RelaisSignaux::lire", [] { Trel::instance()->quitterSansQuestion(); });
}
