// gardien-enfants <marque> <test>: the warden of one test process's
// children. Every test program starts it before its main (GardienEnfants),
// with the read end of a pipe as descriptor 3 whose only writer is the test.
// The warden leaves the test's process tree at once (a CTest time-out kills
// that tree, and would take it along), waits for the pipe's end of file,
// which comes however the test ends (its return, a crash, QtTest's function
// time-out, SIGKILL), and then kills every process that carries the test's
// mark in its environment: whatever the test started, their children, and
// daemons that left the test's session all inherit it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{
constexpr char VARIABLE[] = "QUORVANE_GARDIEN=";

// The whole file (a process's environment may be large); empty when unreadable.
std::string lire(const std::string& chemin)
{
    std::string contenu;
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return contenu;
    char tampon[65536];
    for (;;) {
        const ssize_t lu = ::read(fd, tampon, sizeof tampon);
        if (lu < 0 && errno == EINTR)
            continue;
        if (lu <= 0)
            break;
        contenu.append(tampon, static_cast<size_t>(lu));
    }
    ::close(fd);
    return contenu;
}

// Whether an environment block (NUL-separated) names `marque` among the
// marks of QUORVANE_GARDIEN (space-separated: a test started by a test
// carries its own mark after its parent's).
bool porteMarque(const std::string& environnement, const std::string& marque)
{
    size_t debut = 0;
    while (debut < environnement.size()) {
        size_t fin = environnement.find('\0', debut);
        if (fin == std::string::npos)
            fin = environnement.size();
        if (environnement.compare(debut, sizeof VARIABLE - 1, VARIABLE) == 0) {
            const std::string valeur =
                ' ' + environnement.substr(debut + sizeof VARIABLE - 1, fin - debut - (sizeof VARIABLE - 1)) + ' ';
            return valeur.find(' ' + marque + ' ') != std::string::npos;
        }
        debut = fin + 1;
    }
    return false;
}

// One pass over the processes: kills those marked, each through a
// descriptor of its own (a number freed and given to another process between
// the read and the kill is never hit), and returns those descriptors, which
// become readable when their process has ended.
std::vector<int> balayer(const std::string& marque, std::set<pid_t>& tues, std::vector<std::string>& noms)
{
    std::vector<int> marques;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return marques;
    const pid_t moi = ::getpid();
    while (const dirent* entree = ::readdir(proc)) {
        char* fin = nullptr;
        const long numero = std::strtol(entree->d_name, &fin, 10);
        if (fin == entree->d_name || *fin != '\0' || numero <= 0 || numero == moi)
            continue;
        const pid_t pid = static_cast<pid_t>(numero);
        const int descripteur = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (descripteur < 0)
            continue;
        // Read once the descriptor holds it: the environment is that
        // process's, not a later one's under the same number.
        const std::string dossier = std::string("/proc/") + entree->d_name;
        if (!porteMarque(lire(dossier + "/environ"), marque)) {
            ::close(descripteur);
            continue;
        }
        if (tues.insert(pid).second) {
            std::string nom = lire(dossier + "/cmdline");
            for (char& c : nom)
                if (c == '\0')
                    c = ' ';
            noms.push_back(std::to_string(pid) + ' ' + nom.substr(0, 200));
        }
        ::syscall(SYS_pidfd_send_signal, descripteur, SIGKILL, nullptr, 0);
        marques.push_back(descripteur);
    }
    ::closedir(proc);
    return marques;
}

// Waits until every process of `descripteurs` has ended, or `echeance`
// (CLOCK_MONOTONIC) has passed; closes them. Whether they all ended.
bool attendreFins(std::vector<int>& descripteurs, const timespec& echeance)
{
    std::vector<pollfd> attente;
    for (const int descripteur : descripteurs)
        attente.push_back({descripteur, POLLIN, 0});
    size_t restants = attente.size();
    while (restants > 0) {
        timespec maintenant{};
        ::clock_gettime(CLOCK_MONOTONIC, &maintenant);
        const long long ms = (echeance.tv_sec - maintenant.tv_sec) * 1000LL
                             + (echeance.tv_nsec - maintenant.tv_nsec) / 1000000LL;
        if (ms <= 0)
            break;
        const int prets = ::poll(attente.data(), attente.size(), static_cast<int>(ms));
        if (prets < 0 && errno != EINTR)
            break;
        for (pollfd& entree : attente)
            if (entree.fd >= 0 && entree.revents != 0) {
                ::close(entree.fd);
                entree.fd = -1;
                --restants;
            }
    }
    for (const pollfd& entree : attente)
        if (entree.fd >= 0)
            ::close(entree.fd);
    descripteurs.clear();
    return restants == 0;
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3 || std::strlen(argv[1]) < 16)
        return 2;
    const std::string marque = argv[1];
    const std::string test = argv[2];

    // Out of the test's tree: the test waits for this first process's end,
    // and the warden is then the child of no one the test's end touches.
    const pid_t gardien = ::fork();
    if (gardien < 0)
        return 1;
    if (gardien > 0)
        ::_exit(0);
    ::setsid();
    // Its report may go to a pipe that CTest no longer reads.
    ::signal(SIGPIPE, SIG_IGN);
    const int nul = ::open("/dev/null", O_RDWR);
    if (nul >= 0) {
        ::dup2(nul, 0);
        ::dup2(nul, 1);
        if (nul > 3)
            ::close(nul);
    }
    // Nothing else of the test's: a socket or a file held here would outlive it.
    ::close_range(4, ~0U, 0);

    char octet;
    for (;;) {
        const ssize_t lu = ::read(3, &octet, 1);
        if (lu < 0 && errno == EINTR)
            continue;
        if (lu <= 0)
            break;
    }
    ::close(3);

    std::set<pid_t> tues;
    std::vector<std::string> noms;
    // Until a pass finds none: a child may start another while it is killed.
    // Twenty seconds at most for processes that take long to die.
    timespec echeance{};
    ::clock_gettime(CLOCK_MONOTONIC, &echeance);
    echeance.tv_sec += 20;
    for (;;) {
        std::vector<int> marques = balayer(marque, tues, noms);
        if (marques.empty() || !attendreFins(marques, echeance))
            break;
    }

    if (!noms.empty()) {
        std::string rapport = "gardien-enfants: " + std::to_string(noms.size()) + " processus laisses par le test "
                              + test + " arretes :\n";
        for (const std::string& nom : noms)
            rapport += "  " + nom + '\n';
        if (::write(2, rapport.data(), rapport.size()) < 0) {
            // Nobody reads the test's errors any more.
        }
    }
    ::_exit(0);
}
