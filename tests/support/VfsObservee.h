#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <QList>

#include <functional>

// SQLite's file layer as the process sees it, observed: installed as the
// default for the connections opened from then on, it hands every call to
// the system's own layer, and tells a test each write and each sync of a
// file to the disk (the file's name), in order with the test's own events,
// and fails the syncs the test chooses (a disk that refuses them).
class VfsObservee
{
public:
    struct Synchronisation
    {
        int numero = 0;
        QByteArray fichier;
        // A write; a sync otherwise.
        bool ecriture = false;
        // How long the system's layer took for it.
        qint64 nanosecondes = 0;
    };

    // Once per process; the connections opened before keep their layer.
    static void installer();
    // A number from the one counter the syncs take theirs from.
    static int numeroter();
    // The writes and syncs since oublier(), in their order.
    static QList<Synchronisation> synchronisations();
    static void oublier();
    // Whether a sync of `fichier` fails (SQLite's "I/O error in sync"); null:
    // none does.
    static void echouerSi(std::function<bool(const QByteArray& fichier)> critere);
    // Runs on the syncing thread just before each sync reaches the system
    // (a sync the test fails does not): the test acts while the commit that
    // asked for it is under way. Null: nothing.
    static void pendantSynchronisation(std::function<void(const QByteArray& fichier)> action);
};
