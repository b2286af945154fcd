// A disk that fails on demand, for a test's child: preloaded (LD_PRELOAD), it
// makes every sync of a folder (fsync or fdatasync of a directory's
// descriptor) fail with the error named by QUORVANE_REFUS_SYNCHRONISATION_DOSSIER
// ("EIO", a disk that refuses; "EINVAL" or "ENOTSUP", a file system that
// cannot sync a folder; or a number), as the system would answer. The syncs
// of files go through to the system. Each refusal is counted on the standard
// error ("refus-synchronisation-dossier <errno>") for the test to read.
// With QUORVANE_REFUS_SYNCHRONISATION_DOSSIER_RANG=n as well, only the n-th
// sync of a folder asked while the error is named fails (a disk that refuses
// once, at one step of an act: the child names the error just before it);
// every other one goes through, counted on the standard error too
// ("synchronisation-dossier <rank>").
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
int erreurDemandee()
{
    const char* nom = std::getenv("QUORVANE_REFUS_SYNCHRONISATION_DOSSIER");
    if (nom == nullptr || *nom == '\0')
        return 0;
    if (std::strcmp(nom, "EIO") == 0)
        return EIO;
    if (std::strcmp(nom, "EINVAL") == 0)
        return EINVAL;
    if (std::strcmp(nom, "ENOTSUP") == 0)
        return ENOTSUP;
    return std::atoi(nom);
}

bool estDossier(int descripteur)
{
    struct stat etat{};
    return ::fstat(descripteur, &etat) == 0 && S_ISDIR(etat.st_mode);
}

// The rank to refuse, 0 for every one.
int rangDemande()
{
    const char* rang = std::getenv("QUORVANE_REFUS_SYNCHRONISATION_DOSSIER_RANG");
    return rang == nullptr ? 0 : std::atoi(rang);
}

std::atomic<int> g_rang{0};

void ecrireLigne(const char* texte, int nombre)
{
    char ligne[64];
    const int longueur = std::snprintf(ligne, sizeof ligne, "%s %d\n", texte, nombre);
    if (longueur > 0)
        (void)!::write(STDERR_FILENO, ligne, size_t(longueur));
}

int refuser(int erreur)
{
    ecrireLigne("refus-synchronisation-dossier", erreur);
    errno = erreur;
    return -1;
}

// Whether this sync of a folder fails, and with which error (0: it goes
// through).
int erreurPour(int descripteur)
{
    const int erreur = erreurDemandee();
    if (erreur == 0 || !estDossier(descripteur))
        return 0;
    const int demande = rangDemande();
    if (demande <= 0)
        return erreur;
    const int rang = ++g_rang;
    if (rang == demande)
        return erreur;
    ecrireLigne("synchronisation-dossier", rang);
    return 0;
}

using Synchronisation = int (*)(int);

int systeme(const char* nom, int descripteur)
{
    const auto reelle = reinterpret_cast<Synchronisation>(::dlsym(RTLD_NEXT, nom));
    if (reelle == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return reelle(descripteur);
}
} // namespace

extern "C" int fsync(int descripteur)
{
    if (const int erreur = erreurPour(descripteur); erreur != 0)
        return refuser(erreur);
    return systeme("fsync", descripteur);
}

extern "C" int fdatasync(int descripteur)
{
    if (const int erreur = erreurPour(descripteur); erreur != 0)
        return refuser(erreur);
    return systeme("fdatasync", descripteur);
}
