/*
 * Puts a folder onto a real ext4 file system, kept in an image file attached to a loop device, so
 * that tests can make that disk fail, unplug it and plug it back. The constructor formats the
 * image, copies the folder's contents into it through a scratch mount, then mounts it over the
 * folder itself. m_peripheriques holds the loop devices still attached, the last one being in use.
 * m_monte says whether the folder is covered, and m_raison holds the last failure for the test to
 * report. The fault methods need the disk mounted; rebrancher needs it unplugged.
 */
#include "CleUsbExt4.h"

#include "PanneExt4.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

#include <cerrno>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

CleUsbExt4::CleUsbExt4(const QString& dossier, qint64 octets) : m_dossier(QDir(dossier).absolutePath())
{
    // Without root the object stays unmounted with m_raison set, and every later method returns
    // false.
    if (::geteuid() != 0) {
        m_raison = QStringLiteral("monter un systeme de fichiers demande les droits de root");
        return;
    }
    if (!QDir().mkpath(m_dossier)) {
        m_raison = QStringLiteral("dossier impossible a creer : ") + m_dossier;
        return;
    }
    // On the machine's disk, not in memory: the disk a user's key would be.
    QTemporaryFile image(QDir::temp().filePath(QStringLiteral("disque-ext4-XXXXXX.img")));
    // The image must outlive this QTemporaryFile so losetup and mount can use it; the destructor
    // removes it.
    image.setAutoRemove(false);
    if (!image.open() || !image.resize(octets)) {
        m_raison = QStringLiteral("image impossible a creer : ") + image.errorString();
        return;
    }
    m_image = image.fileName();
    image.close();
    // On failure lancer has already set m_raison; m_image is kept so the destructor still deletes
    // the image.
    if (!lancer(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), m_image}) || !attacher())
        return;
    // The folder's files go onto the disk, then the disk over the folder.
    const QString montage = m_image + QStringLiteral(".montage");
    QDir().mkpath(montage);
    // "/." copies the folder's contents, hidden entries included. The scratch mount is undone
    // before the real mount, so the device is never mounted twice at once.
    const bool copie =
        lancer(QStringLiteral("mount"), {m_peripheriques.last(), montage})
        && lancer(QStringLiteral("cp"), {QStringLiteral("-a"), m_dossier + QStringLiteral("/."), montage})
        && lancer(QStringLiteral("umount"), {montage});
    QDir().rmdir(montage);
    m_monte = copie && monter();
}

CleUsbExt4::~CleUsbExt4()
{
    // A lazy detach succeeds even while files on the disk are still open.
    if (m_monte)
        ::umount2(QFile::encodeName(m_dossier).constData(), MNT_DETACH);
    // A device still held (files open on the lazily detached file system)
    // goes with its last use.
    for (const QString& peripherique : std::as_const(m_peripheriques))
        lancer(QStringLiteral("losetup"), {QStringLiteral("-d"), peripherique});
    if (!m_image.isEmpty())
        QFile::remove(m_image);
}

dev_t CleUsbExt4::peripherique() const
{
    struct stat etat{};
    // Gives 0 when stat fails; while mounted, this is the loop device's number rather than the
    // underlying disk's.
    return ::stat(QFile::encodeName(m_dossier).constData(), &etat) == 0 ? etat.st_dev : dev_t(0);
}

bool CleUsbExt4::lancer(const QString& programme, const QStringList& arguments, QString* sortie)
{
    QProcess processus;
    processus.setProcessChannelMode(QProcess::SeparateChannels);
    processus.start(programme, arguments);
    // Waits at most 60 s. A timeout, crash or nonzero exit is a failure, and m_raison gets stderr
    // plus QProcess's error text. A success does not clear an older m_raison.
    if (processus.waitForFinished(60000) && processus.exitStatus() == QProcess::NormalExit
        && processus.exitCode() == 0) {
        if (sortie)
            *sortie = QString::fromLocal8Bit(processus.readAllStandardOutput()).trimmed();
        return true;
    }
    m_raison = programme + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(" refuse : ")
               + QString::fromLocal8Bit(processus.readAllStandardError()) + processus.errorString();
    return false;
}

bool CleUsbExt4::attacher()
{
    QString peripherique;
    if (!lancer(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), m_image}, &peripherique))
        return false;
    // monter, tomberEnErreur and rebrancher all read the device at the end of the list.
    m_peripheriques << peripherique;
    return true;
}

bool CleUsbExt4::monter()
{
    // With errors=remount-ro the kernel turns the file system read-only on an error, which is what
    // tomberEnErreur checks for.
    return lancer(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("errors=remount-ro"),
                                            m_peripheriques.last(), m_dossier});
}

bool CleUsbExt4::tomberEnErreur()
{
    if (!m_monte)
        return false;
    // The sysfs folder is named after the loop device, e.g. loop3 for /dev/loop3.
    const QString declencheur = QStringLiteral("/sys/fs/ext4/%1/trigger_fs_error")
                                    .arg(QFileInfo(m_peripheriques.last()).fileName());
    QFile fichier(declencheur);
    if (!fichier.open(QIODevice::WriteOnly) || fichier.write("1") != 1) {
        m_raison = QStringLiteral("erreur impossible a declencher : ") + declencheur;
        return false;
    }
    fichier.close();
    // Refused as a removal would be, nowhere else.
    const QByteArray essai = QFile::encodeName(m_dossier + QStringLiteral("/essai-erreur"));
    // If the create succeeds, the error did not take, so the probe is removed and the call fails.
    // It returns true only on a refusal with EROFS.
    const int descripteur = ::open(essai.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (descripteur >= 0) {
        ::close(descripteur);
        ::unlink(essai.constData());
        m_raison = QStringLiteral("le systeme de fichiers accepte encore l'ecriture");
        return false;
    }
    return errno == EROFS;
}

bool CleUsbExt4::tomberEnPanne()
{
    if (!m_monte)
        return false;
    // The helper's text becomes the reason; an empty text means success.
    m_raison = arreterExt4EnPanne(m_dossier);
    return m_raison.isEmpty();
}

bool CleUsbExt4::rebrancherAilleurs()
{
    if (!m_monte)
        return false;
    // The new device taken while the old one is still attached: never the
    // same number.
    const QString ancien = m_peripheriques.last();
    if (!attacher())
        return false;
    ::umount2(QFile::encodeName(m_dossier).constData(), MNT_DETACH);
    m_monte = false;
    lancer(QStringLiteral("losetup"), {QStringLiteral("-d"), ancien});
    m_peripheriques.removeAll(ancien);
    // What a user would run on a key the system found in error.
    QProcess reparation;
    // The exit code is never checked: -fy forces a full check and accepts every repair, and the
    // disk is mounted whatever e2fsck found.
    reparation.start(QStringLiteral("e2fsck"), {QStringLiteral("-fy"), m_peripheriques.last()});
    reparation.waitForFinished(60000);
    m_monte = monter();
    return m_monte;
}

bool CleUsbExt4::debrancher()
{
    if (!m_monte)
        return false;
    // Lazy, so descriptors already open keep working on the detached file system.
    if (::umount2(QFile::encodeName(m_dossier).constData(), MNT_DETACH) != 0) {
        m_raison = QStringLiteral("umount refuse : ") + m_dossier;
        return false;
    }
    m_monte = false;
    return true;
}

bool CleUsbExt4::rebrancher(bool ailleurs)
{
    // Only from the unplugged state, and only while a device is still attached.
    if (m_monte || m_peripheriques.isEmpty())
        return false;
    if (ailleurs) {
        // The kernel keeps a file system unmounted lazily while a file is
        // open on it; its entry under /sys goes with it.
        const QString ancien = m_peripheriques.last();
        const QString vivant = QStringLiteral("/sys/fs/ext4/") + QFileInfo(ancien).fileName();
        // Polls for up to 30 s while processing events.
        if (!QTest::qWaitFor([&vivant]() { return !QFileInfo::exists(vivant); }, 30000)) {
            m_raison = QStringLiteral("un programme tient encore des fichiers du disque debranche : ") + ancien;
            return false;
        }
        // As in rebrancherAilleurs, the new device is taken before the old one is freed, so its
        // number differs.
        if (!attacher())
            return false;
        lancer(QStringLiteral("losetup"), {QStringLiteral("-d"), ancien});
        m_peripheriques.removeAll(ancien);
    }
    // Without ailleurs the same device is mounted on the folder again.
    m_monte = monter();
    return m_monte;
}
