/*
 * Implements the per-thread SIGPIPE guard: a thread-local counter lets only the outermost object
 * act, noting whether SIGPIPE was already pending and blocking it, and its destructor discards a
 * SIGPIPE raised meanwhile before putting back the saved mask.
 */
#include "exchange/ProtectionSigpipe.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace {

sigset_t ensembleSigpipe()
{
    sigset_t ensemble;
    sigemptyset(&ensemble);
    sigaddset(&ensemble, SIGPIPE);
    return ensemble;
}

// Protections alive on this thread.
thread_local int t_protections = 0;

bool sigpipeEnAttente()
{
    sigset_t enAttente;
    sigemptyset(&enAttente);
    sigpending(&enAttente);
    return sigismember(&enAttente, SIGPIPE) == 1;
}

}  // namespace

ProtectionSigpipe::ProtectionSigpipe()
{
    m_imbriquee = t_protections++ > 0;
    if (m_imbriquee)
        return;
    const int erreur = errno;
    m_dejaEnAttente = sigpipeEnAttente();
    const sigset_t sigpipe = ensembleSigpipe();
    if (pthread_sigmask(SIG_BLOCK, &sigpipe, &m_ancienMasque) == 0)
        m_debloquer = sigismember(&m_ancienMasque, SIGPIPE) == 0;
    errno = erreur;
}

ProtectionSigpipe::~ProtectionSigpipe()
{
    --t_protections;
    if (m_imbriquee)
        return;
    const int erreur = errno;
    if (!m_dejaEnAttente && sigpipeEnAttente()) {
        const sigset_t sigpipe = ensembleSigpipe();
        const timespec immediat{0, 0};
        // A zero timeout takes the pending signal without waiting; the loop retries only when
        // interrupted.
        while (sigtimedwait(&sigpipe, nullptr, &immediat) < 0 && errno == EINTR) {
        }
    }
    if (m_debloquer)
        pthread_sigmask(SIG_SETMASK, &m_ancienMasque, nullptr);
    errno = erreur;
}
