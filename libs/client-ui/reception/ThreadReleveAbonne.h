#pragma once

#include <QList>
#include <QMutex>
#include <QSet>
#include <QThread>

#include <atomic>
#include <memory>

class ExceptionsQuorvane;
class Interruption;
class ModelListeOperation;
class Operation;
class SuiviOperation;

// A subscriber's pickup run: asks the operator where the waiting letters are,
// starts their pickups in batches of "Reseau/NB_THREADS_RELEVE" (10 when the
// setting is not a number from 1 up) through the session and waits for each
// pickup operation before the next batch. Built without parent on the
// interface thread, so arreter runs there; the run touches no widget: the
// popup's updates are queued to the interface thread.
//
// A stop ends the run's waits at once: the request under way and the pickups
// of the batch in progress have their connections cut (a silent operator
// would otherwise hold the user for the whole time-out), no batch follows,
// and the run reports the pickups it started, without error.
class ThreadReleveAbonne : public QThread
{
    Q_OBJECT

public:
    ThreadReleveAbonne();
    ~ThreadReleveAbonne() override;

    bool arretDemande() const { return m_arret; }
    // While releveTerminee is emitted, and until the next run's: how many of
    // the pickups that run started brought a letter new to the list (some
    // fail and stay with the operator, to come at the next pickup; one the
    // list held already, handed out again, is picked up to be acknowledged
    // and is none); none when the run failed. Interface thread only.
    int nombreRecus() const { return int(m_recusAnnonces.size()); }
    // Whether that run brought this operation's letter: a letter of an
    // earlier run, still in the list, is none of its letters.
    bool aRecu(const Operation* operation) const;
    // The batch size for a setting's text: its reading as a number from 1 to
    // INT_MAX, else `precedente` for an empty text, else 10.
    static int tailleLot(const QString& parametre, int precedente);

    // Starts a run with the inherited priority, unless one is under way.
    void lancer();
    // Called before waiting for the run at logout or quit: the run then no
    // longer waits for the interface thread (which is blocked in that wait).
    void abandonner();

public Q_SLOTS:
    // "Arrêter" (interface thread): the popup shows the stop, whichever
    // pickup it is showing; a run of this thread is cut (above).
    void arreter();

Q_SIGNALS:
    // Once at the end of every run, on the interface thread: pickups started,
    // or -1 and the error (possibly null). The error lives until every
    // receiver, queued ones included, has had it: receivers show it and never
    // delete it, nor keep it.
    void releveTerminee(int nbrCourriers, ExceptionsQuorvane* exception);

protected:
    void run() override;

private:
    // Blocks until the changes that the session posted to the receptions
    // model have run; false when abandoned.
    bool attendreModele();

    // Hands the result to the interface thread, which emits it. `recus`:
    // the pickups that brought their letter.
    void annoncer(int resultat, const QList<std::shared_ptr<SuiviOperation>>& recus, ExceptionsQuorvane* exception);

    std::atomic<bool> m_arret{false};
    std::atomic<bool> m_abandon{false};
    // In force on the run's thread: the requests the run makes itself.
    std::shared_ptr<Interruption> m_interruption;
    // The pickups of the batch the run waits for, held through what their
    // operations share with a waiter: the user may delete a row, a letter
    // brought again takes an earlier one out, and the operations go, but
    // never what the run and "Arrêter" touch.
    QMutex m_verrouLot;
    QList<std::shared_ptr<SuiviOperation>> m_lot;
    // Set on the interface thread just before each emission of the result.
    // Held: an operation made after one of them was freed cannot take the
    // address of its follow-up.
    QList<std::shared_ptr<SuiviOperation>> m_recusAnnonces;
};
