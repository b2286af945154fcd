#include "SystemeFichiersPlein.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace
{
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

SystemeFichiersPlein::SystemeFichiersPlein(const QString& dossier, qint64 octets)
    : m_dossier(QDir(dossier).absolutePath())
{
    if (::geteuid() != 0) {
        m_raison = QStringLiteral("monter un tmpfs demande les droits de root");
        return;
    }
    if (!QDir().mkpath(m_dossier)) {
        m_raison = QStringLiteral("dossier impossible a creer : ") + m_dossier;
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(octets) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(m_dossier).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData())
        != 0) {
        m_raison = QStringLiteral("mount tmpfs refuse : ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_monte = true;
}

SystemeFichiersPlein::~SystemeFichiersPlein()
{
    if (m_monte)
        ::umount2(QFile::encodeName(m_dossier).constData(), MNT_DETACH);
}

bool SystemeFichiersPlein::remplir()
{
    if (!m_monte)
        return false;
    const QByteArray chemin = QFile::encodeName(m_dossier + QStringLiteral("/remplissage"));
    const int fd = ::open(chemin.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Large blocks first, then byte by byte for the end of the last page.
    const bool plein = ecrireJusquARefus(fd, 64 * 1024) == ENOSPC && ecrireJusquARefus(fd, 1) == ENOSPC;
    ::close(fd);
    return plein;
}
