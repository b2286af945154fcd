#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// A real ext4 disk (an image file on the machine's own disk, through a loop
// device) mounted over the folder `dossier`, whose files it takes with it
// first: what a USB key holding the folder would be. It can fail as such a
// key fails:
//  - tomberEnErreur(): the file system meets an error and turns read-only
//    by itself (errors=remount-ro): the kernel refuses every write and
//    removal with EROFS, while the mount still reads "rw" and the folder's
//    rights still allow writing;
//  - tomberEnPanne(): the key fails: every read, write, sync and removal
//    there fails with EIO (the file system shut down as a dying key leaves
//    it, nothing more written to the image); rebrancherAilleurs() is the
//    repair;
//  - rebrancherAilleurs(): the key pulled out and plugged in again, under
//    another device number (another loop device over the same image): the
//    same files, every file's device number changed, and writable again;
//  - debrancher(), then rebrancher(): the key pulled out (its folder left
//    empty beneath meanwhile, where a program that makes its folders again
//    writes) and later plugged in again, through the same loop device or
//    another one.
// Mounting needs root: elsewhere estMonte() is false and raison() says why,
// for the test's skip message. Everything is detached on destruction; the
// folder is then left as it was beneath.
class CleUsbExt4
{
public:
    explicit CleUsbExt4(const QString& dossier, qint64 octets = 64 * 1024 * 1024);
    ~CleUsbExt4();

    CleUsbExt4(const CleUsbExt4&) = delete;
    CleUsbExt4& operator=(const CleUsbExt4&) = delete;

    bool estMonte() const { return m_monte; }
    QString raison() const { return m_raison; }
    // The device number of the folder's file system as it stands.
    dev_t peripherique() const;

    // True once a removal there is refused with EROFS while the mount still
    // reads "rw".
    bool tomberEnErreur();
    // True once a file there can no longer be read (EIO).
    bool tomberEnPanne();
    bool rebrancherAilleurs();
    // Unmounted lazily, as a key pulled out: files still open on it included.
    bool debrancher();
    // Mounted again after debrancher(). Through another loop device (under
    // another device number) only once the file system pulled out is let go
    // by every file still open on it, so that one image is never mounted
    // twice: false, raison() saying so, when a program still holds one.
    bool rebrancher(bool ailleurs);

private:
    bool lancer(const QString& programme, const QStringList& arguments, QString* sortie = nullptr);
    bool attacher();
    bool monter();

    QString m_dossier;
    QString m_image;
    QStringList m_peripheriques;
    bool m_monte = false;
    QString m_raison;
};
