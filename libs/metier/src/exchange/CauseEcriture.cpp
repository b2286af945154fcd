#include "exchange/CauseEcriture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace
{
// Below this, no store of the user's fits: the disk is as good as full (the
// write that failed may have needed more than the little left).
constexpr qint64 PLACE_MINIMUM = 1024 * 1024;
} // namespace

int reponseEcriture(const QString& dossier)
{
#if !defined(Q_OS_WIN) && defined(O_TMPFILE)
    const int descripteur = ::open(QFile::encodeName(dossier).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descripteur >= 0) {
        ::close(descripteur);
        return 0;
    }
    const int reponse = errno;
    // A file system without nameless files tells nothing of the folder.
    return reponse == EOPNOTSUPP || reponse == EISDIR || reponse == EINVAL ? 0 : reponse;
#else
    Q_UNUSED(dossier);
    return 0;
#endif
}

QString causeEcriture(const QString& dossier, const QString& nom, qint64 octets, int erreur)
{
    const QString natif = QDir::toNativeSeparators(QFileInfo(nom).absoluteFilePath());
    if (QFileInfo::exists(nom) && !QFileInfo(nom).isDir())
        return QStringLiteral("%1 n'est pas un dossier").arg(natif);
    bool plein = erreur == ENOSPC || erreur == EDQUOT;
    bool lectureSeule = erreur == EROFS || erreur == EACCES || erreur == EPERM;
#ifndef Q_OS_WIN
    // The deepest folder there: one the move could not make is not.
    QString existant = QFileInfo(dossier).absoluteFilePath();
    while (!QFileInfo(existant).isDir() && QFileInfo(existant).absolutePath() != existant)
        existant = QFileInfo(existant).absolutePath();
    if (erreur == 0 && QFileInfo(existant).isDir()) {
        const int reponse = reponseEcriture(existant);
        lectureSeule = reponse == EROFS || reponse == EACCES || reponse == EPERM;
        // A failing disk answers every write so, whatever its room or rights.
        if (reponse == EIO)
            erreur = EIO;
    }
    if (erreur == EIO)
        return QStringLiteral("le disque du dossier %1 ne répond plus (erreur d'entrée-sortie) : il est peut-être "
                              "endommagé")
            .arg(natif);
    struct statvfs disque{};
    if (!plein && !lectureSeule && ::statvfs(QFile::encodeName(existant).constData(), &disque) == 0) {
        const qint64 libre = qint64(disque.f_bavail) * qint64(disque.f_frsize);
        lectureSeule = (disque.f_flag & ST_RDONLY) != 0 || ::access(QFile::encodeName(existant).constData(), W_OK) != 0;
        plein = !lectureSeule && libre < std::max(octets, PLACE_MINIMUM);
    }
#else
    Q_UNUSED(dossier);
    Q_UNUSED(octets);
#endif
    if (plein)
        return QStringLiteral("le disque du dossier %1 est plein").arg(natif);
    if (lectureSeule)
        return QStringLiteral("le dossier %1 n'accepte pas l'écriture").arg(natif);
    if (erreur != 0)
        return QStringLiteral("l'écriture dans le dossier %1 a échoué (%2)")
            .arg(natif, QString::fromLocal8Bit(std::strerror(erreur)));
    return QStringLiteral("l'écriture dans le dossier %1 a échoué").arg(natif);
}

QString causeNonConfirme(const QString& dossier, const QString& raison)
{
    return QStringLiteral("le disque n'a pas confirmé l'écriture dans le dossier %1 (%2)")
        .arg(QDir::toNativeSeparators(QFileInfo(dossier).absoluteFilePath()), raison);
}
