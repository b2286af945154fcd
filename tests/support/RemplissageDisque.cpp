#include "RemplissageDisque.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace
{
QByteArray nomRemplissage(const QString& racine)
{
    return QFile::encodeName(racine + QStringLiteral("/remplissage"));
}

// Writes `taille`-byte blocks until the system refuses one; the errno of
// the refusal.
int ecrireJusquARefus(int fd, qsizetype taille)
{
    const QByteArray bloc(taille, 'r');
    for (;;) {
        const ssize_t ecrit = ::write(fd, bloc.constData(), size_t(taille));
        if (ecrit < 0)
            return errno;
        if (ecrit == 0)
            return ENOSPC;
    }
}
} // namespace

bool remplirDisque(const QString& racine)
{
    const int fd = ::open(nomRemplissage(racine).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Large blocks first, then byte by byte for the end of the last block;
    // synced, so that no block the kernel still holds back frees up later.
    bool plein = ecrireJusquARefus(fd, 64 * 1024) == ENOSPC && ecrireJusquARefus(fd, 1) == ENOSPC;
    ::fsync(fd);
    plein = plein && ecrireJusquARefus(fd, 1) == ENOSPC;
    ::close(fd);
    return plein;
}

bool libererDisque(const QString& racine)
{
    const QByteArray nom = nomRemplissage(racine);
    if (::unlink(nom.constData()) != 0 && errno != ENOENT)
        return false;
    const int dossier = ::open(QFile::encodeName(racine).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dossier < 0)
        return false;
    const bool synchronise = ::fsync(dossier) == 0;
    ::close(dossier);
    return synchronise;
}
