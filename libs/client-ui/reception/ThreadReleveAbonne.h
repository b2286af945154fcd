#pragma once

#include <QThread>

#include <atomic>
#include <memory>

class ExceptionsQuorvane;

// A subscriber's pickup run: asks the operator where the waiting letters are,
// starts their pickups in batches of "Reseau/NB_THREADS_RELEVE" (10 when the
// setting is not a number from 1 up) through the session and waits for each
// pickup operation before the next batch. Built without parent on the
// interface thread, so arreter runs there; the run touches no widget: the
// popup's updates are queued to the interface thread.
class ThreadReleveAbonne : public QThread
{
    Q_OBJECT

public:
    ThreadReleveAbonne();
    ~ThreadReleveAbonne() override;

    bool arretDemande() const { return m_arret; }
    // The batch size for a setting's text: its reading as a number from 1 to
    // INT_MAX, else `precedente` for an empty text, else 10.
    static int tailleLot(const QString& parametre, int precedente);

    // Starts a run with the inherited priority, unless one is under way.
    void lancer();
    // Called before waiting for the run at logout or quit: the run then no
    // longer waits for the interface thread (which is blocked in that wait).
    void abandonner();

public Q_SLOTS:
    // Asks the run to stop after the batch in progress (interface thread).
    void arreter();

Q_SIGNALS:
    // Once at the end of every run: pickups started, or -1 and the error
    // (possibly null). The thread keeps the error until its next run starts
    // or it is destroyed: receivers show it and never delete it.
    void releveTerminee(int nbrCourriers, ExceptionsQuorvane* exception);

protected:
    void run() override;

private:
    // Blocks until the changes that the session posted to the receptions
    // model have run; false when abandoned.
    bool attendreModele();

    std::atomic<bool> m_arret{false};
    std::atomic<bool> m_abandon{false};
    std::unique_ptr<ExceptionsQuorvane> m_exception;
};
