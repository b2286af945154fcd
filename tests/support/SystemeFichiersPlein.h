#pragma once

#include <QString>
#include <QtGlobal>

// A full disk for real: a small tmpfs mounted over a folder, then filled
// until not one more byte fits. Mounting needs root: elsewhere estMonte() is
// false and raison() says why, for the test's skip message. The file system
// is detached on destruction, even with files still open on it, and the
// folder is left as it was before.
//
// Or, with Ext4PetitsBlocs, an ext4 of 1 KiB blocks (what mkfs.ext4 makes
// below 512 MB: a small /home, a USB key) in an image file of the temporary
// folder, mounted through a loop device and removed with it: a block is
// smaller than a memory page there, which a tmpfs never is.
//
//     SystemeFichiersPlein plein(dossierSauvegarde);
//     if (!plein.estMonte())
//         QSKIP(qPrintable(plein.raison()));
//     ... prepare what the test needs on it ...
//     QVERIFY(plein.remplir());
//     ... the write under test now meets a full disk (ENOSPC) ...
class SystemeFichiersPlein
{
public:
    enum Genre { Tmpfs, Ext4PetitsBlocs };

    // Mounts a file system of `octets` bytes on `dossier` (created when
    // missing).
    explicit SystemeFichiersPlein(const QString& dossier, qint64 octets = 1024 * 1024, Genre genre = Tmpfs);
    ~SystemeFichiersPlein();

    SystemeFichiersPlein(const SystemeFichiersPlein&) = delete;
    SystemeFichiersPlein& operator=(const SystemeFichiersPlein&) = delete;

    bool estMonte() const { return m_monte; }
    QString raison() const { return m_raison; }

    // Fills the space left with the file "remplissage" at the mount's root;
    // true when a further write of one byte fails for want of space.
    bool remplir();

private:
    bool monterExt4(qint64 octets);

    QString m_dossier;
    QString m_image;
    bool m_monte = false;
    QString m_raison;
};
