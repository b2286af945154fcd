#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class Interruption;

// One thread that removes what the working folder no longer needs, so that
// neither the window nor a stop waits on thousands of unlinks (each may cost
// milliseconds on a disk that discards).
//
// Its tasks run one after the other, in the order given, under a token of
// the thread's own (Interruption): a stop of the process, or the process's
// end, cuts the one that runs between two files (SuppressionFichiers asks);
// what it left keeps its name and mark, and the next start hands it here
// again. Thread-safe.
class NettoyeurDossiers
{
public:
    using Tache = std::function<void()>;

    NettoyeurDossiers();
    // What terminer does, with no time left.
    ~NettoyeurDossiers();
    NettoyeurDossiers(const NettoyeurDossiers&) = delete;
    NettoyeurDossiers& operator=(const NettoyeurDossiers&) = delete;

    // Queued; the thread starts with the first task. Ignored once ended.
    void planifier(Tache tache);
    // A task waits or runs.
    bool enCours() const;
    // Lets the tasks run for at most `delai`, then cuts the one that runs,
    // drops the others and waits for the thread (one file's removal).
    void terminer(std::chrono::milliseconds delai);

private:
    void boucle();

    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<Tache> m_taches;
    std::thread m_fil;
    std::shared_ptr<Interruption> m_jeton;
    bool m_fini = false;
    bool m_occupe = false;
};
