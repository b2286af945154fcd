#pragma once

#include <QThread>

#include <atomic>

class ExceptionsQuorvane;

// A subscriber's pickup run, built without parent on the interface thread.
// Only what the main window needs is here so far (its stop, its end signal);
// the pickup in batches comes with the subscriber pickup, which replaces this
// class as a whole.
class ThreadReleveAbonne : public QThread
{
    Q_OBJECT

public:
    ThreadReleveAbonne();

    bool arretDemande() const { return m_arret; }

public Q_SLOTS:
    // Asks the run to stop after the batch in progress (interface thread).
    void arreter();

Q_SIGNALS:
    // Once at the end of every run: letters picked up, or -1 and the error.
    void releveTerminee(int nbrCourriers, ExceptionsQuorvane* exception);

protected:
    void run() override;

private:
    std::atomic<bool> m_arret{false};
};
