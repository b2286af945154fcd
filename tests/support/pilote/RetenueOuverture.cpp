// The first opening of one file, held until the test lets it go: a program
// caught in the middle of a step (a stop asked by the system while a
// treatment opens its input) for exactly as long as the test needs, not for
// a fixed time. QUORVANE_PILOTE_RETENIR names the file (as the program opens
// it), QUORVANE_PILOTE_RETENUE a folder: the pilot creates "retenue" there
// once the opening is held, then waits for "relache" to appear (two minutes
// at most, so that a test gone wrong ends). Without those variables every
// opening goes straight through.
//
// Qt opens files through open64: preloaded, the pilot's comes first.
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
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
    const timespec pas{0, 10 * 1000 * 1000};
    for (int attente = 0; attente < 12000 && ::access(relache.c_str(), F_OK) != 0; ++attente)
        ::nanosleep(&pas, nullptr);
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
