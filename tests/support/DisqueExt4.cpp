/*
 * Builds a real ext4 disk from a temporary image file mounted through loop devices, and plays a
 * USB key's events on it. Loop devices come either from mount -o loop or from losetup; the losetup
 * ones are recorded so they can be released at destruction. nouveauPeripherique() takes a new
 * device while the current one still holds the image, so the device number changes.
 * couperCourant() swaps in a copy of the image and keeps the old one listed for removal, and every
 * failure leaves its reason in m_raison.
 */
#include "DisqueExt4.h"

#include "PanneExt4.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
QString nouvelleImage(QString* raison)
{
    QTemporaryFile image(QDir::temp().filePath(QStringLiteral("disque-ext4-XXXXXX.img")));
    // Kept after the QTemporaryFile goes out of scope, so the name returned still names a file;
    // the destructor removes it.
    image.setAutoRemove(false);
    if (!image.open()) {
        *raison = QStringLiteral("image impossible a creer : ") + image.errorString();
        return QString();
    }
    return image.fileName();
}
} // namespace

DisqueExt4::DisqueExt4(const QString& pointMontage, qint64 octets)
    : m_point(QDir(pointMontage).absolutePath())
{
    if (::geteuid() != 0) {
        m_raison = QStringLiteral("monter un disque demande les droits de root");
        return;
    }
    QDir().mkpath(m_point);
    m_image = nouvelleImage(&m_raison);
    if (m_image.isEmpty())
        return;
    if (!QFile::resize(m_image, octets)) {
        m_raison = QStringLiteral("image impossible a dimensionner");
        return;
    }
    // -F forces creation on a plain file; on failure lancer() has already filled m_raison.
    if (!lancer(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), m_image}))
        return;
    m_monte = monter();
}

DisqueExt4::~DisqueExt4()
{
    detacher();
    // Busy still (a file held open on the detached file system), a device
    // is let go with its last use.
    for (const QString& peripherique : std::as_const(m_peripheriques))
        QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), peripherique});
    // Images replaced by couperCourant() are removed only here, since a lazily detached file
    // system may still use them.
    for (const QString& image : std::as_const(m_anciennesImages))
        QFile::remove(image);
    if (!m_image.isEmpty())
        QFile::remove(m_image);
}

dev_t DisqueExt4::peripherique() const
{
    struct stat etat = {};
    // While unplugged, this is the device of the file system beneath the mount point; 0 when stat
    // fails.
    return ::stat(QFile::encodeName(m_point).constData(), &etat) == 0 ? etat.st_dev : dev_t(0);
}

bool DisqueExt4::lancer(const QString& programme, const QStringList& arguments)
{
    QProcess processus;
    // Stdout and stderr are merged so the reason carries all the program printed; errorString()
    // adds why it failed to start or finish, for instance after the 60-second limit.
    processus.setProcessChannelMode(QProcess::MergedChannels);
    processus.start(programme, arguments);
    if (processus.waitForFinished(60000) && processus.exitStatus() == QProcess::NormalExit
        && processus.exitCode() == 0)
        return true;
    m_raison = programme + QStringLiteral(" refuse : ") + QString::fromLocal8Bit(processus.readAll())
               + processus.errorString();
    return false;
}

// Through a loop device of its own each time (mount's autoclear lets it go
// with the file system's last use).
bool DisqueExt4::monter()
{
    return lancer(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), m_image, m_point});
}

void DisqueExt4::detacher()
{
    // MNT_DETACH takes the mount away at once and frees the file system once no file stays open on
    // it.
    if (m_monte)
        ::umount2(QFile::encodeName(m_point).constData(), MNT_DETACH);
    m_monte = false;
}

bool DisqueExt4::passerEnLectureSeule()
{
    if (!m_monte)
        return false;
    // A read-only remount with no source keeps the current mount; the kernel refuses it with EBUSY
    // while a file there is open for writing.
    if (::mount(nullptr, QFile::encodeName(m_point).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0)
        return true;
    m_raison = QStringLiteral("remontage en lecture seule refuse : ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool DisqueExt4::tomberEnPanne()
{
    if (!m_monte)
        return false;
    m_raison = arreterExt4EnPanne(m_point);
    return m_raison.isEmpty();
}

QString DisqueExt4::nouveauPeripherique()
{
    QProcess losetup;
    losetup.start(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), m_image});
    // --show prints the device chosen followed by a newline, hence trimmed().
    const QString peripherique = losetup.waitForFinished(60000) && losetup.exitCode() == 0
                                     ? QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed()
                                     : QString();
    if (peripherique.isEmpty())
        m_raison = QStringLiteral("losetup refuse : ") + QString::fromLocal8Bit(losetup.readAllStandardError());
    else
        m_peripheriques << peripherique;
    return peripherique;
}

bool DisqueExt4::debrancher()
{
    if (!m_monte)
        return false;
    // Taken before detaching, while the current device still holds the image, and kept in
    // m_suivant for rebrancher().
    m_suivant = nouveauPeripherique();
    if (m_suivant.isEmpty())
        return false;
    detacher();
    return true;
}

bool DisqueExt4::rebrancher()
{
    if (!m_monte && !m_suivant.isEmpty()) {
        // std::exchange empties m_suivant, so a later call made while mounted takes the path
        // below; the device is already set up, so mount needs no loop option.
        m_monte = lancer(QStringLiteral("mount"), {std::exchange(m_suivant, QString()), m_point});
        return m_monte;
    }
    if (!m_monte)
        return false;
    // The new loop device is taken while the old one still holds the image,
    // so that its number differs, as a key's does when plugged in again.
    const QString peripherique = nouveauPeripherique();
    if (peripherique.isEmpty())
        return false;
    detacher();
    m_monte = lancer(QStringLiteral("mount"), {peripherique, m_point});
    return m_monte;
}

bool DisqueExt4::couperCourant()
{
    if (!m_monte)
        return false;
    // The loop device writes into the image through its page cache: what
    // reads back from it is what the disk received; the file system's own
    // dirty pages never reach it.
    const QString copie = nouvelleImage(&m_raison);
    if (copie.isEmpty())
        return false;
    {
        QFile source(m_image);
        QFile cible(copie);
        if (!source.open(QIODevice::ReadOnly) || !cible.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_raison = QStringLiteral("image impossible a copier");
            return false;
        }
        // Copied in 1 MiB blocks, so a 64 MiB image takes 64 reads; an empty block before the end
        // means a read failed.
        while (!source.atEnd()) {
            const QByteArray bloc = source.read(1024 * 1024);
            if (bloc.isEmpty() || cible.write(bloc) != bloc.size()) {
                m_raison = QStringLiteral("image impossible a copier");
                return false;
            }
        }
    }
    // Both files are closed by the end of the block above; the running file system is let go
    // before the copy is mounted on the same point.
    detacher();
    m_anciennesImages << m_image;
    m_image = copie;
    m_monte = monter();
    return m_monte;
}
