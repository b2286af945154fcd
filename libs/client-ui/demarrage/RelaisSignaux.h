#pragma once

#include <QObject>

class QSocketNotifier;

// The way from a signal handler to the program's event loop. A handler may do
// almost nothing safely: here it only writes the signal's number into a pipe
// (relayer), and the interface thread reads it when its event loop runs, with
// a socket notifier. There a stop (SIGTERM, SIGINT) ends the program as
// "Quitter" answered "Oui" would, without any question
// (Trel::quitterSansQuestion); a crash shows its fatal error and ends the
// process with 1 (afficherErreurSignal).
class RelaisSignaux : public QObject
{
    Q_OBJECT

public:
    // Built once on the interface thread, after the application object;
    // later calls do nothing.
    static void installer();

    // The functions below are async-signal-safe, for the signal handler.

    // Hands the signal to the event loop; false without a relay.
    static bool relayer(int signal) noexcept;
    // Whether the calling thread is the one that installed the relay.
    static bool surFilInterface() noexcept;
    // For a thread that crashed while the interface thread goes on: it never
    // comes back. It waits for the event loop to take the crash up (which
    // then ends the process), and ends the process with 1 itself when the
    // loop does not within a few seconds (a loop waiting for that thread).
    [[noreturn]] static void attendreFin() noexcept;

private Q_SLOTS:
    void lire();

private:
    RelaisSignaux(int lecture, QObject* parent);

    QSocketNotifier* m_notificateur = nullptr;
    int m_lecture = -1;
};
