/*
 * Mounts a small file system over a folder for a test and fills it to the last byte. The
 * constructor checks for root and creates the folder. It then either mounts a tmpfs directly or
 * has monterExt4 build an ext4 image of 1 KiB blocks and loop-mount it. m_monte records success
 * and m_raison the first failure. remplir() only works once mounted, and the destructor unmounts
 * lazily and deletes any image file.
 */
#include "SystemeFichiersPlein.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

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
    // The loop ends only on a refusal: a short write just continues with the next full block.
    const QByteArray bloc(taille, 'r');
    for (;;) {
        const ssize_t ecrit = ::write(fd, bloc.constData(), size_t(taille));
        if (ecrit < 0)
            return errno;
        // A write of zero bytes is taken as lack of space, so the loop cannot turn forever.
        if (ecrit == 0)
            return ENOSPC;
    }
}
} // namespace

SystemeFichiersPlein::SystemeFichiersPlein(const QString& dossier, qint64 octets, Genre genre)
    : m_dossier(QDir(dossier).absolutePath())
{
    if (::geteuid() != 0) {
        m_raison = QStringLiteral("monter un systeme de fichiers demande les droits de root");
        return;
    }
    if (!QDir().mkpath(m_dossier)) {
        m_raison = QStringLiteral("dossier impossible a creer : ") + m_dossier;
        return;
    }
    if (genre == Ext4PetitsBlocs) {
        m_monte = monterExt4(octets);
        return;
    }
    // For example, octets 1048576 gives "size=1048576,mode=0700". MS_NOSUID and MS_NODEV make
    // set-uid bits and device nodes on it have no effect.
    const QByteArray options = "size=" + QByteArray::number(octets) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(m_dossier).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData())
        != 0) {
        m_raison = QStringLiteral("mount tmpfs refuse : ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_monte = true;
}

bool SystemeFichiersPlein::monterExt4(qint64 octets)
{
    QTemporaryFile image(QDir::temp().filePath(QStringLiteral("ext4-petits-blocs-XXXXXX.img")));
    // The image must outlive this QTemporaryFile for mkfs and mount. Its name is kept in m_image
    // so that the destructor, or the failure path below, removes it.
    image.setAutoRemove(false);
    if (!image.open() || !image.resize(octets)) {
        m_raison = QStringLiteral("image impossible a creer : ") + image.errorString();
        return false;
    }
    m_image = image.fileName();
    image.close();
    // Runs one tool to its end with its output merged, allowing 60 s. On failure it stores the
    // tool's output and Qt's error in m_raison. Because of the && below, mount is skipped when
    // mkfs fails, so the first failing step is the one reported.
    const auto lancer = [this](const QString& programme, const QStringList& arguments) {
        QProcess processus;
        processus.setProcessChannelMode(QProcess::MergedChannels);
        processus.start(programme, arguments);
        if (processus.waitForFinished(60000) && processus.exitStatus() == QProcess::NormalExit
            && processus.exitCode() == 0)
            return true;
        m_raison = programme + QStringLiteral(" refuse : ") + QString::fromLocal8Bit(processus.readAll())
                   + processus.errorString();
        return false;
    };
    // No blocks kept for root: full is full for every user.
    if (lancer(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-b"),
                                             QStringLiteral("1024"), QStringLiteral("-m"), QStringLiteral("0"), m_image})
        && lancer(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), m_image, m_dossier}))
        return true;
    // Either step failing leaves nothing mounted, so the image is deleted here. m_image is cleared
    // so the destructor does not try again.
    QFile::remove(m_image);
    m_image.clear();
    return false;
}

SystemeFichiersPlein::~SystemeFichiersPlein()
{
    // The loop device goes with the last use of the file system (mount's
    // autoclear); the image's name can go now.
    if (m_monte)
        ::umount2(QFile::encodeName(m_dossier).constData(), MNT_DETACH);
    if (!m_image.isEmpty())
        QFile::remove(m_image);
}

bool SystemeFichiersPlein::remplir()
{
    if (!m_monte)
        return false;
    const QByteArray chemin = QFile::encodeName(m_dossier + QStringLiteral("/remplissage"));
    // O_TRUNC: a second call empties the file first and then fills again from nothing.
    const int fd = ::open(chemin.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Large blocks first, then byte by byte for the end of the last page.
    const bool plein = ecrireJusquARefus(fd, 64 * 1024) == ENOSPC && ecrireJusquARefus(fd, 1) == ENOSPC;
    ::close(fd);
    return plein;
}
