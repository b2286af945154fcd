#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <linux/types.h>

// An ext4 file system shut down as a dying disk leaves it: from now on every
// read, write, sync and removal there fails with EIO, and nothing more reaches
// the image (its journal is not flushed: the next mount replays it, as after
// the disk is repaired). Root only. Empty when done, else why not.
inline QString arreterExt4EnPanne(const QString& pointMontage)
{
    // The kernel's shutdown request of ext4 (and XFS): "going down", without
    // flushing the log.
    constexpr unsigned long ARRET_EXT4 = _IOR('X', 125, __u32);
    constexpr __u32 SANS_VIDER_JOURNAL = 2;
    const int descripteur = ::open(QFile::encodeName(pointMontage).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descripteur < 0)
        return QStringLiteral("point de montage illisible : ") + QString::fromLocal8Bit(std::strerror(errno));
    __u32 drapeaux = SANS_VIDER_JOURNAL;
    const int resultat = ::ioctl(descripteur, ARRET_EXT4, &drapeaux);
    const int erreur = errno;
    ::close(descripteur);
    if (resultat != 0)
        return QStringLiteral("arret du systeme de fichiers refuse : ") + QString::fromLocal8Bit(std::strerror(erreur));
    // Failing for real: a new file there is refused with EIO.
    const QByteArray essai = QFile::encodeName(pointMontage + QStringLiteral("/essai-panne"));
    const int fichier = ::open(essai.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fichier >= 0) {
        ::close(fichier);
        return QStringLiteral("le systeme de fichiers accepte encore l'ecriture");
    }
    return errno == EIO ? QString() : QStringLiteral("refus inattendu : ") + QString::fromLocal8Bit(std::strerror(errno));
}
