#pragma once

#include <QString>
#include <QStringList>

// Where the system says disks are to be mounted, and whether they are now:
// the platform's own knowledge of a disk that is missing. A folder not there
// yet beneath a mount point the system's mount table names and that nothing
// is mounted on (a USB key not plugged in, a network home not mounted yet)
// is on that missing disk: made now, it would land beneath the mount point,
// on the disk above, and hide once the disk is back.
//
// On this platform the table is /etc/fstab and the mount units of
// /etc/systemd/system (their "Where="); what is mounted is the process's
// /proc/self/mountinfo. A test names a table of its own (fstab's form) in
// QUORVANE_TABLE_MONTAGES, read instead of the system's. Elsewhere (a build
// for the original platform) the platform's own API answers; there is none
// here, and the table is empty.
//
// Reads the files at each call (a few lines; called before a folder is first
// made, and at a login). Thread-safe.
class TableMontages
{
public:
    TableMontages() = delete;

    // The mount points the table names, absolute and clean, "/" aside.
    static QStringList pointsDeclares();
    // Whether a file system is mounted at `point` now.
    static bool estMonte(const QString& point);
    // The deepest mount point the table names at or above `chemin` (links
    // followed as far as they lead), when nothing is mounted there now:
    // `chemin` lies on a disk that is missing. Empty otherwise.
    static QString pointNonMonte(const QString& chemin);
};
