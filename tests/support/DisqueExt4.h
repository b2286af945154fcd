#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <sys/types.h>

// A removable disk of its own, for real: an ext4 in an image file of the
// temporary folder, mounted on `pointMontage` through a loop device. What a
// USB key and a machine do to it:
// - passerEnLectureSeule(): the file system turns read-only, as ext4 does
//   after a disk error (errors=remount-ro): every write and removal fails
//   with EROFS, reads go on;
// - tomberEnPanne(): the disk fails: every read, write, sync and removal
//   there fails with EIO (the file system shut down as a dying disk leaves
//   it, nothing more written to the image); rebrancher() is the repair;
// - rebrancher(): the key pulled out (lazily, files still open on it
//   included) and plugged in again: the same disk, writable, through another
//   loop device, so under another device number;
// - debrancher(): the key pulled out and left out: `pointMontage` is the
//   empty folder beneath, on the file system above, until rebrancher() plugs
//   it in again (under another device number, as above);
// - couperCourant(): a power cut: the disk keeps what reached it (what was
//   synced, and what the kernel happened to write back), the writes still in
//   memory are lost; the image is copied as it stands, without any sync, the
//   running file system is let go, and the copy mounted in its place through
//   another loop device (its journal replayed, as at the next boot). Stop
//   every process that writes there first (SIGKILL), as the cut does.
// Mounting needs root: elsewhere estMonte() is false and raison() says why,
// for the test's skip message. Everything is detached on destruction, and
// the images removed.
class DisqueExt4
{
public:
    explicit DisqueExt4(const QString& pointMontage, qint64 octets = 64 * 1024 * 1024);
    ~DisqueExt4();

    DisqueExt4(const DisqueExt4&) = delete;
    DisqueExt4& operator=(const DisqueExt4&) = delete;

    bool estMonte() const { return m_monte; }
    QString raison() const { return m_raison; }
    QString pointMontage() const { return m_point; }
    // The device number its files show now.
    dev_t peripherique() const;

    bool passerEnLectureSeule();
    bool tomberEnPanne();
    bool debrancher();
    bool rebrancher();
    bool couperCourant();

private:
    bool lancer(const QString& programme, const QStringList& arguments);
    // A loop device of its own over the image, taken while the one in use
    // still holds it, so that its number differs.
    QString nouveauPeripherique();
    bool monter();
    void detacher();

    QString m_point;
    QString m_image;
    QStringList m_anciennesImages;
    QStringList m_peripheriques;  // loop devices set up by hand (rebrancher)
    bool m_monte = false;
    // Pulled out: the device it comes back through.
    QString m_suivant;
    QString m_raison;
};
