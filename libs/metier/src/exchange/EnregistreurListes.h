#pragma once

#include <QMutex>
#include <QObject>
#include <QWaitCondition>

#include <functional>
#include <memory>

class ExceptionsQuorvane;
class QThread;

// The saves that follow a session's actions, written behind them: the action
// asks (demander) and returns at once, its rows already changed; the save
// runs on a worker of its own, one at a time. What an action asks while a
// save runs is merged into the next one, which starts as soon as that save
// has ended. The user never waits for a save; a kill loses at most the
// action whose save had not ended.
//
// The worker runs below the lists' thread's priority: the window turns first
// on cores the save's digest and writing keep busy.
//
// What a save writes is taken on the lists' thread when it starts (Prise):
// the work to run on the worker, and what to do back on the lists' thread
// once it has ended (let go what the work read). The worker runs under a
// token of its own, so that the program's stop cuts its writing between two
// records (the store left as the file before it).
//
// A save that fails or that a stop cut leaves its stores asked for: the next
// action's save writes them (a failure is not tried again on its own, a
// full disk would make it try for ever), or the quit's.
//
// Every call is the lists' thread's but attendreEcriture(), which any other
// thread makes (a sending waits there for the save under way before it
// changes a letter).
class EnregistreurListes
{
public:
    struct Travail
    {
        // Runs on the worker.
        std::function<void()> ecrire;
        // Runs on the lists' thread once `ecrire` has ended, whatever the end.
        std::function<void()> terminer;
    };
    // What a save of the stores `magasins` writes, taken now.
    using Prise = std::function<Travail(int magasins)>;
    // A save has ended on the lists' thread: written (`erreur` null), stopped
    // (`arrete`), or failed (`erreur`, taken over). `signaler` is false when
    // the end was waited for by a quit, a logout or a move, which write the
    // same stores again themselves.
    using Fin = std::function<void(int magasins, ExceptionsQuorvane* erreur, bool arrete, bool signaler)>;

    EnregistreurListes(Prise prendre, Fin fin);
    // Waits for the save under way; nothing starts any more.
    ~EnregistreurListes();

    EnregistreurListes(const EnregistreurListes&) = delete;
    EnregistreurListes& operator=(const EnregistreurListes&) = delete;

    // The stores an action changed (or'ed flags): saved now, or with the
    // next save when one is under way or saves are held (Suspension).
    void demander(int magasins);
    // What is asked and not under way is forgotten: a quit's or a logout's
    // save writes every store whole.
    void oublier();
    // ... and what such a save then failed to write is asked again, as a
    // failed save's stores are: written by the next demand's save, not
    // started by itself.
    void reporter(int magasins);
    // A save is under way (its end not yet taken on the lists' thread).
    bool enCours() const;
    // The stores asked and not under way.
    int enAttente() const { return m_enAttente; }
    // Until no save is under way: the one under way, and with `suivants`
    // those asked meanwhile, each started here as the previous one ends.
    // Its end is taken here (Fin), with `signaler`.
    void attendre(bool suivants, bool signaler);
    // From another thread: until the writing under way (if any) has ended.
    void attendreEcriture() const;

    // Held by what writes the same stores itself, or frees what a save
    // reads (a quit, a logout, a load, a move): the save under way is waited
    // for first (its end not told), and none starts until the last hold
    // ends; what is asked meanwhile starts then.
    class Suspension
    {
    public:
        explicit Suspension(EnregistreurListes& enregistreur);
        ~Suspension();
        Suspension(const Suspension&) = delete;
        Suspension& operator=(const Suspension&) = delete;

    private:
        EnregistreurListes& m_enregistreur;
    };

private:
    void demarrerSiPossible();
    void demarrer();
    // The end of save number `numero`, once its worker has ended.
    void terminer(quint64 numero, bool signaler);

    Prise m_prendre;
    Fin m_fin;
    // Receives the workers' ends on the lists' thread; gone with the object,
    // so that an end posted late reaches nothing.
    QObject m_contexte;
    int m_enAttente = 0;
    // Whether what is asked starts by itself once the save under way ends:
    // not after a failure or a stop, until the next demand.
    bool m_relancer = true;
    int m_suspensions = 0;

    // The save under way, from its start to its end taken on the lists' thread.
    std::unique_ptr<QThread> m_fil;
    quint64 m_numero = 0;
    int m_magasinsEnCours = 0;
    std::function<void()> m_terminer;
    // Written by the worker before it ends, read once it has.
    ExceptionsQuorvane* m_erreur = nullptr;
    bool m_arrete = false;

    // Whether a worker still writes: any thread may wait for its end.
    mutable QMutex m_verrou;
    mutable QWaitCondition m_finEcriture;
    bool m_ecriture = false;
};
