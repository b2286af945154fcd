#include "RelaisSignaux.h"

#include "GardeBoites.h"
#include "Trel.h"
#include "executerProtege.h"
#include "signalHandler.h"

#include "exchange/Interruption.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

namespace
{
std::atomic<int> g_ecriture{-1};
std::atomic<pid_t> g_filInterface{0};
std::atomic<bool> g_boiteAffichee{false};
// Posted by the signal handler at a crash (sem_post is async-signal-safe).
sem_t g_crash;
// Posted by the signal handler at a stop.
sem_t g_arret;
constexpr int PAS_MS = 50;

std::function<void()>& arret()
{
    static std::function<void()> fonction = [] { Trel::instance()->quitterSansQuestion(); };
    return fonction;
}

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read from a signal handler");

// The watchman: asleep until a crash, then the box has its delay to come on
// screen. Nothing here allocates or locks, since the crashed thread may hold
// the allocator's lock.
void surveillerCrash()
{
    ::pthread_setname_np(::pthread_self(), "veille-crash");
    while (::sem_wait(&g_crash) != 0) {
    }
    const timespec pas{0, PAS_MS * 1000000L};
    for (int attendu = 0; attendu < RelaisSignaux::DELAI_BOITE_CRASH_MS && !g_boiteAffichee.load();
         attendu += PAS_MS)
        ::nanosleep(&pas, nullptr);
    if (!g_boiteAffichee.load())
        ::_exit(1);
    for (;;)
        ::pause();
}

// The stop's first step, off the interface thread: that thread may be
// waiting on the operator (a front-end exchange) and would read the relay
// only once the channel's time-out ended its wait. Every channel is cut here,
// so the interface thread comes back to its event loop and runs the quit.
void relayerArret()
{
    // Named, as its fellow: a reader of the threads (a debugger, `top -H`, a
    // test waiting for the stop to be in force) tells it by its name, and it
    // ends once the stop is relayed.
    ::pthread_setname_np(::pthread_self(), "relais-arret");
    while (::sem_wait(&g_arret) != 0) {
    }
    Interruption::arreterProcessus();
}

// Every signal goes to the other threads: a crash handed to one of these
// would park it, and nothing would watch the box any more.
bool demarrerSurveillant()
{
    sigset_t tous;
    sigset_t avant;
    sigfillset(&tous);
    if (::sem_init(&g_crash, 0, 0) != 0 || ::sem_init(&g_arret, 0, 0) != 0
        || ::pthread_sigmask(SIG_SETMASK, &tous, &avant) != 0)
        return false;
    bool demarre = true;
    try {
        std::thread(surveillerCrash).detach();
        std::thread(relayerArret).detach();
    } catch (const std::system_error&) {
        demarre = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &avant, nullptr);
    return demarre;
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
    // Without the watchman no relay: every signal then ends the process.
    if (!demarrerSurveillant())
        return;
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_filInterface.store(::gettid());
    GardeBoites::installer();
    // Lives as long as the application object.
    new RelaisSignaux(tube[0], QCoreApplication::instance());
    g_ecriture.store(tube[1]);
}

void RelaisSignaux::definirArret(std::function<void()> fonction)
{
    arret() = std::move(fonction);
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
    if (ecrit && estArret(signal))
        ::sem_post(&g_arret);
    errno = erreur;
    return ecrit;
}

bool RelaisSignaux::estArret(int signal) noexcept
{
    return signal == SIGTERM || signal == SIGINT || signal == SIGHUP;
}

bool RelaisSignaux::surFilInterface() noexcept
{
    return ::gettid() == g_filInterface.load();
}

void RelaisSignaux::armerDelaiCrash() noexcept
{
    const int erreur = errno;
    ::sem_post(&g_crash);
    errno = erreur;
}

void RelaisSignaux::attendreFin() noexcept
{
    for (;;)
        ::pause();
}

void RelaisSignaux::boiteAffichee() noexcept
{
    g_boiteAffichee.store(true);
}

void RelaisSignaux::lire()
{
    unsigned char octets[64];
    int crash = 0;
    bool demandeArret = false;
    for (;;) {
        const ssize_t lus = ::read(m_lecture, octets, sizeof octets);
        if (lus <= 0)
            break;
        for (ssize_t i = 0; i < lus; ++i) {
            if (RelaisSignaux::estArret(octets[i]))
                demandeArret = true;
            else if (crash == 0)
                crash = octets[i];
        }
    }
    if (crash != 0) {
        // The crash box runs an event loop of its own: nothing read then
        // may start a quit from the crashed state.
        m_notificateur->setEnabled(false);
        afficherErreurSignal(crash);
    }
    if (demandeArret)
        executerProtege("RelaisSignaux::lire", [] {
            // Before the quit's first step: nothing it runs opens a box or
            // waits on the operator.
            Interruption::arreterProcessus();
            arret()();
        });
}
