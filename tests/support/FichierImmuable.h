#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

// A file made immutable for real (root only, on a file system that keeps the
// flag, ext4 for one), as `chattr +i` does: it opens for reading only, and
// the programs that open it for writing get a read-only file or nothing.
// Made writable again by rendreModifiable() or the destructor.
class FichierImmuable
{
public:
    explicit FichierImmuable(const QString& chemin) : m_chemin(QFile::encodeName(chemin))
    {
        m_pose = ::geteuid() == 0 && changer(true);
    }
    ~FichierImmuable() { rendreModifiable(); }
    FichierImmuable(const FichierImmuable&) = delete;
    FichierImmuable& operator=(const FichierImmuable&) = delete;

    bool estPose() const { return m_pose; }
    void rendreModifiable()
    {
        if (m_pose)
            changer(false);
        m_pose = false;
    }

private:
    bool changer(bool immuable)
    {
        const int descripteur = ::open(m_chemin.constData(), O_RDONLY | O_CLOEXEC);
        if (descripteur < 0)
            return false;
        int drapeaux = 0;
        bool fait = ::ioctl(descripteur, FS_IOC_GETFLAGS, &drapeaux) == 0;
        if (fait) {
            drapeaux = immuable ? (drapeaux | FS_IMMUTABLE_FL) : (drapeaux & ~FS_IMMUTABLE_FL);
            fait = ::ioctl(descripteur, FS_IOC_SETFLAGS, &drapeaux) == 0;
        }
        ::close(descripteur);
        return fait;
    }

    QByteArray m_chemin;
    bool m_pose = false;
};
