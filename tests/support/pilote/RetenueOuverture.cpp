// The first opening of one file, held until the test lets it go: a program
// caught in the middle of a step (a stop asked by the system while a
// treatment opens its input) for exactly as long as the test needs, not for
// a fixed time. QUORVANE_PILOTE_RETENIR names the file (as the program opens
// it), QUORVANE_PILOTE_RETENUE a folder: the pilot creates "retenue" there
// once the opening is held, then waits for "relache" to appear, told by the
// kernel (inotify), not by looking again and again (two minutes at most, so
// that a test gone wrong ends). Without those variables every opening goes
// straight through.
//
// Qt opens files through open64: preloaded, the pilot's comes first.
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

namespace
{
using Ouverture = int (*)(const char*, int, ...);

Ouverture suivante()
{
    static const auto ouvrir = reinterpret_cast<Ouverture>(::dlsym(RTLD_NEXT, "open64"));
    return ouvrir;
}

void retenir(const char* chemin)
{
    static const char* const cible = std::getenv("QUORVANE_PILOTE_RETENIR");
    static const char* const dossier = std::getenv("QUORVANE_PILOTE_RETENUE");
    static std::atomic<bool> faite{false};
    if (cible == nullptr || dossier == nullptr || chemin == nullptr || std::strcmp(chemin, cible) != 0
        || faite.exchange(true))
        return;
    const std::string retenue = std::string(dossier) + "/retenue";
    const std::string relache = std::string(dossier) + "/relache";
    const int marque = suivante()(retenue.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (marque >= 0)
        ::close(marque);
    // Watched before it is looked for: a "relache" made in between is seen.
    const int veille = ::inotify_init1(IN_CLOEXEC);
    if (veille < 0)
        return;
    ::inotify_add_watch(veille, dossier, IN_CREATE | IN_MOVED_TO);
    timespec debut{};
    ::clock_gettime(CLOCK_MONOTONIC, &debut);
    while (::access(relache.c_str(), F_OK) != 0) {
        timespec maintenant{};
        ::clock_gettime(CLOCK_MONOTONIC, &maintenant);
        const long ecoule = long(maintenant.tv_sec - debut.tv_sec) * 1000
                            + (maintenant.tv_nsec - debut.tv_nsec) / 1000000;
        if (ecoule >= 120000)
            break;
        pollfd attente{veille, POLLIN, 0};
        if (::poll(&attente, 1, int(120000 - ecoule)) > 0) {
            char evenements[4096];
            (void)::read(veille, evenements, sizeof evenements);
        }
    }
    ::close(veille);
}
} // namespace

extern "C" __attribute__((visibility("default"))) int open64(const char* chemin, int drapeaux, ...)
{
    mode_t mode = 0;
    if ((drapeaux & O_CREAT) != 0 || (drapeaux & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, drapeaux);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    retenir(chemin);
    return suivante()(chemin, drapeaux, mode);
}
