/*
 * Implements per-thread and process-wide stop tokens. interrompre marks a token and, under its
 * mutex, shuts down every enrolled socket, while inscrire refuses any socket once the token is
 * marked. Portee installs a token and an HTTP stop predicate on the calling thread and restores
 * the previous pair when destroyed. courantEstInterrompue looks at both the thread's token and the
 * process token.
 */
#include "exchange/Interruption.h"

#include "outils/CurlFactory.h"

#include <algorithm>
#include <utility>

#include <sys/socket.h>

namespace
{
// The calling thread's token in force, set only by Portee.
thread_local std::shared_ptr<Interruption> t_courante;
} // namespace

void Interruption::interrompre()
{
    std::lock_guard<std::mutex> verrou(m_mutex);
    m_interrompue = true;
    // shutdown rather than close: the descriptor stays its channel's to close after desinscrire.
    for (int socket : m_sockets)
        ::shutdown(socket, SHUT_RDWR);
}

bool Interruption::estInterrompue() const
{
    std::lock_guard<std::mutex> verrou(m_mutex);
    return m_interrompue;
}

void Interruption::reinitialiser()
{
    {
        std::lock_guard<std::mutex> verrou(m_mutex);
        m_interrompue = false;
    }
    // Only the process token resumes HTTP transfers, undoing arreterProcessus; resetting a
    // thread's token leaves them alone.
    if (this == &processus())
        CurlFactory::reprendreTout();
}

std::shared_ptr<Interruption> Interruption::courante()
{
    return t_courante;
}

bool Interruption::courantEstInterrompue()
{
    return (t_courante && t_courante->estInterrompue()) || processusArrete();
}

Interruption& Interruption::processus()
{
    // Allocated on the heap and never deleted, so it outlives static destruction while other
    // threads may still use it.
    static Interruption* const jeton = new Interruption;
    return *jeton;
}

void Interruption::arreterProcessus()
{
    processus().interrompre();
    // The HTTP transfers (the notarial service, updates, contacts) wait on the
    // network too.
    CurlFactory::arreterTout();
}

bool Interruption::processusArrete()
{
    return processus().estInterrompue();
}

// The predicate holds the shared_ptr, keeping the token alive while it is installed; a null token
// installs an empty Arret.
Interruption::Portee::Portee(std::shared_ptr<Interruption> interruption)
    : m_precedente(std::exchange(t_courante, interruption))
    // The thread's HTTP transfers wait on the network as its channels do.
    , m_arretHttpPrecedent(CurlFactory::echangerArretCourant(
          interruption ? CurlFactory::Arret([interruption] { return interruption->estInterrompue(); })
                       : CurlFactory::Arret()))
{
}

Interruption::Portee::~Portee()
{
    // Restores in the reverse order of the constructor's swaps.
    CurlFactory::echangerArretCourant(std::move(m_arretHttpPrecedent));
    t_courante = std::move(m_precedente);
}

bool Interruption::inscrire(int socket)
{
    std::lock_guard<std::mutex> verrou(m_mutex);
    // Checked under the same lock as interrompre, so a socket is either refused here or shut down
    // by it, never missed.
    if (m_interrompue)
        return false;
    m_sockets.push_back(socket);
    return true;
}

void Interruption::desinscrire(int socket)
{
    std::lock_guard<std::mutex> verrou(m_mutex);
    const auto trouve = std::find(m_sockets.begin(), m_sockets.end(), socket);
    if (trouve != m_sockets.end())
        m_sockets.erase(trouve);
}
