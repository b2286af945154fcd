#include "GardienEnfants.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
char g_marque[33] = {};

[[noreturn]] void abandonner(const char* etape)
{
    std::fprintf(stderr, "gardien-enfants: %s: %s; le test pourrait laisser ses enfants en marche, il ne part pas\n",
                 etape, std::strerror(errno));
    std::fflush(stderr);
    ::_exit(1);
}

// Before any test code runs, so before any child can be started.
struct Demarrage
{
    Demarrage() { GardienEnfants::demarrer(); }
} g_demarrage;
} // namespace

const char* GardienEnfants::marque()
{
    return g_marque;
}

void GardienEnfants::demarrer()
{
    if (g_marque[0] != '\0')
        return;
    unsigned char alea[16];
    if (::getrandom(alea, sizeof alea, 0) != static_cast<ssize_t>(sizeof alea))
        abandonner("getrandom");
    for (size_t i = 0; i < sizeof alea; ++i)
        std::snprintf(g_marque + 2 * i, 3, "%02x", alea[i]);

    // The write end stays open in this process alone (close-on-exec) until
    // it ends: its end of file is the warden's signal.
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0)
        abandonner("pipe2");
    // The read end becomes the warden's descriptor 3 (dup2 onto itself
    // would keep close-on-exec).
    int lecture = tube[0];
    if (lecture == 3) {
        lecture = ::fcntl(tube[0], F_DUPFD_CLOEXEC, 4);
        if (lecture < 0)
            abandonner("fcntl");
        ::close(tube[0]);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, lecture, 3);
    const std::string test = std::to_string(::getpid());
    char* arguments[] = {const_cast<char*>(QUORVANE_GARDIEN_ENFANTS), g_marque, const_cast<char*>(test.c_str()), nullptr};
    // Spawned before the mark is set: the warden does not carry it.
    pid_t intermediaire = 0;
    const int erreur = ::posix_spawn(&intermediaire, QUORVANE_GARDIEN_ENFANTS, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (erreur != 0) {
        errno = erreur;
        abandonner(QUORVANE_GARDIEN_ENFANTS);
    }
    int statut = 0;
    while (::waitpid(intermediaire, &statut, 0) < 0) {
        if (errno != EINTR)
            abandonner("waitpid");
    }
    if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0) {
        errno = ECHILD;
        abandonner(QUORVANE_GARDIEN_ENFANTS);
    }
    ::close(lecture);

    std::string marques = g_marque;
    if (const char* parent = std::getenv(VARIABLE); parent != nullptr && *parent != '\0')
        marques = std::string(parent) + ' ' + marques;
    if (::setenv(VARIABLE, marques.c_str(), 1) != 0)
        abandonner("setenv");
}
