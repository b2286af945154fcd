/*
 * Wraps SQLite's default VFS in a copy named "observee" that forwards every file method to the
 * real one. It times and records each write and sync in a shared list under a mutex, and can fail
 * or intercept syncs. installer() copies the system VFS, enlarges its per-file size to hold a
 * Fichier header before the real file and registers the copy as default. ouvrir() then opens the
 * real file in the space after that header and points SQLite at g_methodes. The static functions
 * let a test read, clear, number and steer these records, and g_compteur orders records and the
 * test's own events in one sequence.
 */
#include "VfsObservee.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <string>

namespace
{
// Shared by records and numeroter(); every increment here happens under g_verrou.
std::atomic<int> g_compteur{0};
// Guards the list and both callbacks, which connections on any thread may reach through writes and
// syncs.
QMutex g_verrou;
QList<VfsObservee::Synchronisation> g_synchronisations;
std::function<bool(const QByteArray&)> g_echec;
std::function<void(const QByteArray&)> g_pendantSynchronisation;

// Null until installer() has run.
sqlite3_vfs* g_systeme = nullptr;
sqlite3_vfs g_observee;

// An open file: the system's own after this header.
struct Fichier
{
    sqlite3_file base;
    sqlite3_file* reel;
    // The name given at opening, cut to 511 bytes and always NUL-terminated; records and callbacks
    // receive it.
    char nom[512];
};

sqlite3_file* reel(sqlite3_file* f)
{
    return reinterpret_cast<Fichier*>(f)->reel;
}

int fermer(sqlite3_file* f)
{
    return reel(f)->pMethods->xClose(reel(f));
}
int lire(sqlite3_file* f, void* d, int n, sqlite3_int64 o)
{
    return reel(f)->pMethods->xRead(reel(f), d, n, o);
}
int ecrire(sqlite3_file* f, const void* d, int n, sqlite3_int64 o)
{
    QElapsedTimer chrono;
    chrono.start();
    // Only the real write is timed. The record is appended whatever the code returned, so a failed
    // write is listed too.
    const int code = reel(f)->pMethods->xWrite(reel(f), d, n, o);
    const qint64 ns = chrono.nsecsElapsed();
    QMutexLocker verrou(&g_verrou);
    g_synchronisations.append({++g_compteur, QByteArray(reinterpret_cast<Fichier*>(f)->nom), true, ns});
    return code;
}
int tronquer(sqlite3_file* f, sqlite3_int64 t)
{
    return reel(f)->pMethods->xTruncate(reel(f), t);
}
int synchroniser(sqlite3_file* f, int drapeaux)
{
    const QByteArray nom(reinterpret_cast<Fichier*>(f)->nom);
    std::function<bool(const QByteArray&)> echec;
    std::function<void(const QByteArray&)> pendant;
    {
        QMutexLocker verrou(&g_verrou);
        echec = g_echec;
        pendant = g_pendantSynchronisation;
    }
    // A sync failed here returns before the real xSync and before recording, so it never appears
    // in synchronisations() and `pendant` does not run for it.
    if (echec && echec(nom))
        return SQLITE_IOERR_FSYNC;
    if (pendant)
        pendant(nom);
    QElapsedTimer chrono;
    chrono.start();
    const int code = reel(f)->pMethods->xSync(reel(f), drapeaux);
    const qint64 ns = chrono.nsecsElapsed();
    QMutexLocker verrou(&g_verrou);
    g_synchronisations.append({++g_compteur, nom, false, ns});
    return code;
}
int taille(sqlite3_file* f, sqlite3_int64* t)
{
    return reel(f)->pMethods->xFileSize(reel(f), t);
}
int verrouiller(sqlite3_file* f, int n)
{
    return reel(f)->pMethods->xLock(reel(f), n);
}
int deverrouiller(sqlite3_file* f, int n)
{
    return reel(f)->pMethods->xUnlock(reel(f), n);
}
int verrouReserve(sqlite3_file* f, int* r)
{
    return reel(f)->pMethods->xCheckReservedLock(reel(f), r);
}
int controler(sqlite3_file* f, int op, void* a)
{
    return reel(f)->pMethods->xFileControl(reel(f), op, a);
}
int secteur(sqlite3_file* f)
{
    return reel(f)->pMethods->xSectorSize(reel(f));
}
int caracteristiques(sqlite3_file* f)
{
    return reel(f)->pMethods->xDeviceCharacteristics(reel(f));
}
int memoireMap(sqlite3_file* f, int p, int t, int e, void volatile** a)
{
    return reel(f)->pMethods->xShmMap(reel(f), p, t, e, a);
}
int memoireVerrou(sqlite3_file* f, int o, int n, int d)
{
    return reel(f)->pMethods->xShmLock(reel(f), o, n, d);
}
void memoireBarriere(sqlite3_file* f)
{
    reel(f)->pMethods->xShmBarrier(reel(f));
}
int memoireLiberer(sqlite3_file* f, int d)
{
    return reel(f)->pMethods->xShmUnmap(reel(f), d);
}
int prendre(sqlite3_file* f, sqlite3_int64 o, int n, void** p)
{
    return reel(f)->pMethods->xFetch(reel(f), o, n, p);
}
int rendre(sqlite3_file* f, sqlite3_int64 o, void* p)
{
    return reel(f)->pMethods->xUnfetch(reel(f), o, p);
}

// Version 3, with the shared-memory and fetch members; the entries must follow the order of
// sqlite3_io_methods' members.
const sqlite3_io_methods g_methodes = {3,           fermer,        lire,         ecrire,       tronquer,
                                        synchroniser, taille,        verrouiller,  deverrouiller, verrouReserve,
                                        controler,   secteur,       caracteristiques, memoireMap, memoireVerrou,
                                        memoireBarriere, memoireLiberer, prendre,     rendre};

int ouvrir(sqlite3_vfs*, sqlite3_filename nom, sqlite3_file* f, int drapeaux, int* sortie)
{
    auto* fichier = reinterpret_cast<Fichier*>(f);
    // The first byte after the header: the rest of the block installer() sized, where the system
    // VFS keeps its own file.
    fichier->reel = reinterpret_cast<sqlite3_file*>(fichier + 1);
    std::memset(fichier->nom, 0, sizeof(fichier->nom));
    if (nom)
        std::strncpy(fichier->nom, nom, sizeof(fichier->nom) - 1);
    const int code = g_systeme->xOpen(g_systeme, nom, fichier->reel, drapeaux, sortie);
    // On failure pMethods stays null so SQLite does not call xClose on the wrapper. A real file
    // opened without methods is treated the same way.
    fichier->base.pMethods = code == SQLITE_OK && fichier->reel->pMethods ? &g_methodes : nullptr;
    return code;
}
} // namespace

void VfsObservee::installer()
{
    // A function-local static is initialised once even with concurrent first calls, so later calls
    // of installer() do nothing.
    static const bool installe = [] {
        sqlite3_initialize();
        g_systeme = sqlite3_vfs_find(nullptr);
        // The copy keeps every other method of the system VFS; only xOpen, the per-file size, the
        // name and the link differ.
        g_observee = *g_systeme;
        g_observee.szOsFile = int(sizeof(Fichier)) + g_systeme->szOsFile;
        g_observee.zName = "observee";
        // The link is cleared for the registry to set. The 1 makes the copy the default for
        // connections opened after this.
        g_observee.pNext = nullptr;
        g_observee.xOpen = ouvrir;
        return sqlite3_vfs_register(&g_observee, 1) == SQLITE_OK;
    }();
    // The registration's result is not passed back to the caller.
    Q_UNUSED(installe);
}

int VfsObservee::numeroter()
{
    QMutexLocker verrou(&g_verrou);
    return ++g_compteur;
}

QList<VfsObservee::Synchronisation> VfsObservee::synchronisations()
{
    QMutexLocker verrou(&g_verrou);
    return g_synchronisations;
}

void VfsObservee::oublier()
{
    QMutexLocker verrou(&g_verrou);
    g_synchronisations.clear();
}

void VfsObservee::echouerSi(std::function<bool(const QByteArray&)> critere)
{
    QMutexLocker verrou(&g_verrou);
    g_echec = std::move(critere);
}

void VfsObservee::pendantSynchronisation(std::function<void(const QByteArray&)> action)
{
    QMutexLocker verrou(&g_verrou);
    g_pendantSynchronisation = std::move(action);
}
