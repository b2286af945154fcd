#pragma once

#include <QString>
#include <QtGlobal>

// A folder the programs write into that is made once only, at its first use
// or at the user's choice (the save folder, the settings folders, the folder
// of the record of the deposits), taken as it stands when first seen: the
// folder at its path, and the place where the file system that holds it is
// mounted. From then on it is accessible only while its path still leads to
// a folder of a file system mounted at that same place. A disk unmounted (its
// mount point left empty beneath, or gone with it), a share cut or the
// folder removed make it inaccessible: a write there fails, naming the
// folder, rather than make the folder again on the disk beneath, where its
// files would hide once the disk is back and the user's later work would
// seem lost. A disk back, even under another device number, is accessible
// again: what is compared is where file systems are mounted, never their
// numbers.
//
// A value: copy it freely; not thread-safe in itself.
class DossierEtabli
{
public:
    // None: no folder taken yet.
    DossierEtabli() = default;

    // The folder at `chemin` as it stands now. A folder not there (or no
    // folder) is taken by its path only: inaccessible until it is there, and
    // then taken as it stands at the first look that finds it (a disk
    // plugged in after the start).
    static DossierEtabli relever(const QString& chemin);

    // Absolute and clean; empty for none.
    QString chemin() const { return m_chemin; }
    // Seen as a folder, with the place of its mount.
    bool estReleve() const { return m_releve; }
    // Still the folder taken: there, a folder, on a file system mounted
    // where it was. A folder taken by its path only is looked at again
    // (relever) by its owner; here it is accessible once it is a folder.
    bool estAccessible() const;
    // The same, where a file system mounted onto its path since it was
    // taken (a disk plugged in on a mount point the folder was, or was
    // under) is taken as its place from now on: the user put it there, and
    // it is that disk's going that must be told later.
    bool suivre();
    // Gone with its disk: the place where its file system was mounted is no
    // longer a mount of its own (or is gone), rather than the folder removed
    // from a disk still there. For a folder taken by its path only, the disk
    // its nearest parent then there was on, or the disk the system's mount
    // table says belongs beneath it, not mounted (TableMontages).
    bool estDisqueParti() const;
    // Whether the folder may be written into now (made, when missing):
    // taken, and still accessible (suivre); or taken by its path only, its
    // parent's disk still there, and then taken as it stands now (its first
    // use). A folder not there yet whose parent's disk went is not made
    // beneath the mount point left behind: it waits for that disk.
    bool regarder();

    // The user's words for a folder that is gone: "le dossier … n'est plus
    // accessible" (its path as the system writes paths), for the text that
    // tells a failed save, opening or setting.
    static QString texteInaccessible(const QString& chemin);

private:
    QString m_chemin;
    // The deepest folder above it (or itself) where its file system is
    // mounted: "/" when none. For a folder taken by its path only, that of
    // its nearest parent then there.
    QString m_racineMontage;
    // The folder itself as first seen (its file system's number and its
    // node): the same folder seen through another mount of its file system
    // (a bind mount, read-only or not) is still the folder taken.
    quint64 m_peripherique = 0;
    quint64 m_noeud = 0;
    // Taken by its path only: its nearest parent then there, whose number
    // and node the two above are.
    QString m_present;
    bool m_releve = false;
};
