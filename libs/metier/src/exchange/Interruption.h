#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Lets another thread end at once what a thread waits for on the operator
// channel: a stop pressed while the operator keeps silent must not wait for
// the channel's time-out.
//
// A thread puts a token in force for a while (Portee); every channel that
// thread opens meanwhile enrols its socket in the token until it closes it.
// interrompre() shuts every enrolled socket down, so the waiting connect,
// handshake, read or write fails at once, and any later opening under the
// token fails before it begins, until reinitialiser(). The token only touches
// sockets still enrolled: a channel leaves it before its socket is closed, so a
// number the system hands out again is never shut down by mistake.
//
// Besides its thread's token, every channel enrols in the process's own
// (processus): a stop of the program (a signal, its quit without question)
// cuts every wait on the operator at once, on whatever thread it runs, the
// interface thread included, and no channel opens any more; every HTTP
// transfer ends as well and none starts any more (CurlFactory::arreterTout).
//
// Thread-safe.
class Interruption
{
public:
    Interruption() = default;
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    void interrompre();
    bool estInterrompue() const;
    void reinitialiser();

    // The token in force on the calling thread, or null.
    static std::shared_ptr<Interruption> courante();
    // A stop was asked of what the calling thread is doing, or of the whole
    // process: its failures are the stop's, not the peer's.
    static bool courantEstInterrompue();

    // The token every channel enrols in; never destroyed, since channels may
    // still be open on other threads while the process runs its exit
    // handlers. A test gives the process its channels and its HTTP
    // transfers back with reinitialiser().
    static Interruption& processus();
    // The program stops: from now on no channel waits and, on screen, no box
    // opens (what it would say goes to the trace).
    static void arreterProcessus();
    static bool processusArrete();

    // Puts a token in force on the calling thread for its own lifetime (the
    // previous one comes back afterwards); the HTTP transfers the thread
    // makes meanwhile are cut by it too (CurlFactory::echangerArretCourant).
    class Portee
    {
    public:
        explicit Portee(std::shared_ptr<Interruption> interruption);
        ~Portee();
        Portee(const Portee&) = delete;
        Portee& operator=(const Portee&) = delete;

    private:
        std::shared_ptr<Interruption> m_precedente;
        std::function<bool()> m_arretHttpPrecedent;
    };

    // For the channel: false, and nothing enrolled, once interrupted.
    bool inscrire(int socket);
    void desinscrire(int socket);

private:
    mutable std::mutex m_mutex;
    bool m_interrompue = false;
    std::vector<int> m_sockets;
};
