#include "outils/GrandesPages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace GrandesPages {

bool conseiller(const void* debut, qint64 taille)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (debut == nullptr || taille < SEUIL)
        return false;
    constexpr std::uintptr_t GRANDE_PAGE = 2 * 1024 * 1024;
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

}  // namespace GrandesPages
