/*
 * Simulates a removable disk with two mounts: a private tmpfs holding the files in a hidden
 * sibling folder, and a bind mount of it over the mount point that debrancher() removes and
 * rebrancher() restores. The tmpfs stays mounted throughout, so the files survive unplugging, and
 * teardown drops the bind first, then the tmpfs.
 */
#include "DisqueAmovible.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

DisqueAmovible::DisqueAmovible(const QString& pointMontage)
    : m_point(QDir::cleanPath(QFileInfo(pointMontage).absoluteFilePath())),
      m_disque(QFileInfo(m_point).absolutePath() + QStringLiteral("/.disque-") + QFileInfo(m_point).fileName())
{
    if (::geteuid() != 0) {
        m_raison = QStringLiteral("monter un disque demande les droits de root");
        return;
    }
    if (!QDir().mkpath(m_point) || !QDir().mkpath(m_disque)) {
        m_raison = QStringLiteral("dossiers impossibles a creer : ") + m_point;
        return;
    }
    if (::mount("tmpfs", QFile::encodeName(m_disque).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=16m,mode=0700")
        != 0) {
        m_raison = QStringLiteral("mount tmpfs refuse : ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // Set before binding because rebrancher() requires it; if the bind fails, errno still holds
    // mount's error for the message below.
    m_disqueMonte = true;
    if (!rebrancher())
        m_raison = QStringLiteral("mount --bind refuse : ") + QString::fromLocal8Bit(std::strerror(errno));
}

DisqueAmovible::~DisqueAmovible()
{
    debrancher();
    if (m_disqueMonte)
        ::umount2(QFile::encodeName(m_disque).constData(), MNT_DETACH);
    QDir().rmdir(m_disque);
}

bool DisqueAmovible::debrancher()
{
    if (!m_branche)
        return true;
    if (::umount2(QFile::encodeName(m_point).constData(), MNT_DETACH) != 0)
        return false;
    m_branche = false;
    return true;
}

bool DisqueAmovible::rebrancher()
{
    if (m_branche || !m_disqueMonte)
        return m_branche;
    if (::mount(QFile::encodeName(m_disque).constData(), QFile::encodeName(m_point).constData(), nullptr, MS_BIND,
                nullptr)
        != 0)
        return false;
    m_branche = true;
    return true;
}
