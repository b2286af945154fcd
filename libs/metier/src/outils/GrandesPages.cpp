#include "outils/GrandesPages.h"

#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <csignal>
#include <pthread.h>
#include <sys/mman.h>
#endif

namespace GrandesPages {

namespace {
constexpr std::uintptr_t GRANDE_PAGE = 2 * 1024 * 1024;
constexpr std::uintptr_t PAGE = 4096;
}  // namespace

bool conseiller(const void* debut, qint64 taille)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (debut == nullptr || taille < SEUIL)
        return false;
    const std::uintptr_t adresse = reinterpret_cast<std::uintptr_t>(debut);
    const std::uintptr_t premier = (adresse + GRANDE_PAGE - 1) & ~(GRANDE_PAGE - 1);
    const std::uintptr_t fin = (adresse + std::uintptr_t(taille)) & ~(GRANDE_PAGE - 1);
    if (premier >= fin)
        return false;
    // Only whole 2 MB pieces inside the buffer: its neighbours' memory keeps
    // its pages. Advice only: a refusal leaves the buffer as it was.
    return madvise(reinterpret_cast<void*>(premier), fin - premier, MADV_HUGEPAGE) == 0;
#else
    (void)debut;
    (void)taille;
    return false;
#endif
}

struct Preremplissage::Fil
{
    std::atomic<bool> arret{false};
    std::thread fil;

    ~Fil()
    {
        arret.store(true, std::memory_order_relaxed);
        if (fil.joinable())
            fil.join();
    }
};

Preremplissage::Preremplissage(const void* debut, qint64 taille)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (debut == nullptr || taille < SEUIL)
        return;
    // Whole pages inside the buffer only: the allocator's own words around
    // it are none of this thread's business.
    const std::uintptr_t adresse = reinterpret_cast<std::uintptr_t>(debut);
    const std::uintptr_t premier = (adresse + PAGE - 1) & ~(PAGE - 1);
    const std::uintptr_t fin = (adresse + std::uintptr_t(taille)) & ~(PAGE - 1);
    if (premier >= fin)
        return;
    auto fil = std::make_unique<Fil>();
    std::atomic<bool>* arret = &fil->arret;
    // The thread takes no signal: the program's handlers run on its own
    // threads, and a stop or a crash is never delivered here.
    sigset_t tous;
    sigset_t avant;
    sigfillset(&tous);
    if (pthread_sigmask(SIG_SETMASK, &tous, &avant) != 0)
        return;
    try {
        fil->fil = std::thread([premier, fin, arret]() {
            // From the start, a large page at a time, until the end or the
            // stop: pages the filling thread has already reached are passed
            // over at no cost.
            std::uintptr_t bas = premier;
            while (bas < fin && !arret->load(std::memory_order_relaxed)) {
                const std::uintptr_t haut = fin - bas > GRANDE_PAGE ? bas + GRANDE_PAGE : fin;
                if (madvise(reinterpret_cast<void*>(bas), haut - bas, MADV_POPULATE_WRITE) != 0)
                    return;
                bas = haut;
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: the buffer is filled as before.
        fil.reset();
    }
    pthread_sigmask(SIG_SETMASK, &avant, nullptr);
    m_fil = std::move(fil);
#else
    (void)debut;
    (void)taille;
#endif
}

Preremplissage::Preremplissage() = default;
Preremplissage::~Preremplissage() = default;
Preremplissage::Preremplissage(Preremplissage&&) noexcept = default;
Preremplissage& Preremplissage::operator=(Preremplissage&&) noexcept = default;

void Preremplissage::attendre()
{
    if (m_fil && m_fil->fil.joinable())
        m_fil->fil.join();
}

Preremplissage preparer(const QByteArray& tampon)
{
    conseiller(tampon);
    return Preremplissage(tampon.constData(), tampon.capacity());
}

}  // namespace GrandesPages
