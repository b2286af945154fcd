/*
 * Runs queued clean-up tasks on a single worker thread that starts with the first task.
 * `planifier` queues each task under the mutex, and `boucle` takes tasks from the front and sets
 * `m_occupe` while one runs. `terminer` waits up to its delay for the queue to empty, then sets
 * `m_fini`, drops what is left, interrupts the token and joins the thread.
 */
#include "publipostage/NettoyeurDossiers.h"

#include "exchange/Interruption.h"

NettoyeurDossiers::NettoyeurDossiers() : m_jeton(std::make_shared<Interruption>()) {}

NettoyeurDossiers::~NettoyeurDossiers()
{
    // A zero delay waits for nothing: pending tasks are dropped and the running one is cut.
    terminer(std::chrono::milliseconds(0));
}

void NettoyeurDossiers::planifier(Tache tache)
{
    const std::lock_guard<std::mutex> verrou(m_mutex);
    if (m_fini)
        return;
    m_taches.push_back(std::move(tache));
    if (!m_fil.joinable())
        m_fil = std::thread(&NettoyeurDossiers::boucle, this);
    m_condition.notify_all();
}

bool NettoyeurDossiers::enCours() const
{
    const std::lock_guard<std::mutex> verrou(m_mutex);
    return m_occupe || !m_taches.empty();
}

void NettoyeurDossiers::terminer(std::chrono::milliseconds delai)
{
    std::thread fil;
    {
        std::unique_lock<std::mutex> verrou(m_mutex);
        // The predicate is checked first, so an idle cleaner returns at once. `m_fini` is set even
        // when the delay ran out.
        m_condition.wait_for(verrou, delai, [this] { return !m_occupe && m_taches.empty(); });
        m_fini = true;
        m_taches.clear();
        m_condition.notify_all();
        // The thread is joined after the lock is released, because `boucle` needs the mutex to see
        // `m_fini` and return.
        fil = std::move(m_fil);
    }
    m_jeton->interrompre();
    if (fil.joinable())
        fil.join();
}

void NettoyeurDossiers::boucle()
{
    const Interruption::Portee portee(m_jeton);
    for (;;) {
        Tache tache;
        {
            std::unique_lock<std::mutex> verrou(m_mutex);
            m_condition.wait(verrou, [this] { return m_fini || !m_taches.empty(); });
            // An ended cleaner runs nothing more, even a task it just woke for.
            if (m_fini)
                return;
            tache = std::move(m_taches.front());
            m_taches.pop_front();
            m_occupe = true;
        }
        // Nothing thrown leaves the thread: a task that fails leaves its
        // folder to the next start.
        try {
            tache();
        } catch (...) {
        }
        const std::lock_guard<std::mutex> verrou(m_mutex);
        // Cleared under the lock and notified, so that a waiting `terminer` sees the cleaner idle.
        m_occupe = false;
        m_condition.notify_all();
    }
}
