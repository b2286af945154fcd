#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// The way from a signal handler to the program's event loop. A handler may do
// almost nothing safely: here it only writes the signal's number into a pipe
// (relayer), and the interface thread reads it when its event loop runs, with
// a socket notifier. There a stop (SIGTERM, SIGINT, SIGHUP) ends the program through
// its own quit, without any question (definirArret; the client window's
// Trel::quitterSansQuestion unless the program set its own); a crash shows
// its fatal error and ends the process with 1 (afficherErreurSignal).
//
// Once a crash is taken, nothing else is: stops are ignored, and a watchman
// thread ends the process with 1 when the crash box is not on screen within
// a few seconds (showing it may wait for a lock the crashed thread holds).
class RelaisSignaux : public QObject
{
    Q_OBJECT

public:
    // Built once on the interface thread, after the application object;
    // later calls do nothing.
    static void installer();
    // What a stop runs on the interface thread: the program's own quit,
    // without any question.
    static void definirArret(std::function<void()> arret);

    // The functions below are async-signal-safe, for the signal handler.

    // A stop asked from outside, as opposed to a crash.
    static bool estArret(int signal) noexcept;
    // Hands the signal to the event loop; false without a relay.
    static bool relayer(int signal) noexcept;
    // Whether the calling thread is the one that installed the relay.
    static bool surFilInterface() noexcept;
    // A crash: from now on the crash box has a few seconds to come on screen
    // (boiteAffichee), after which the process ends with 1.
    static void armerDelaiCrash() noexcept;
    // For a thread that crashed while the interface thread goes on: it never
    // comes back; the event loop or the watchman ends the process.
    [[noreturn]] static void attendreFin() noexcept;

    // The crash box is on screen: the watchman lets it wait for the user.
    static void boiteAffichee() noexcept;

    static constexpr int DELAI_BOITE_CRASH_MS = 10000;

private Q_SLOTS:
    void lire();

private:
    RelaisSignaux(int lecture, QObject* parent);

    QSocketNotifier* m_notificateur = nullptr;
    int m_lecture = -1;
};
