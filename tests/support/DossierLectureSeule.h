#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// A folder the process cannot write into. As root (who writes through any
// mode), its file system is read-only for real, as a settings folder on a
// file system remounted read-only: the folder bound over itself, the binding
// remounted read-only; files opened before keep what they were opened for,
// every new file, write or removal in it fails. Otherwise the folder loses
// its write bits. Writable again through rendreModifiable() or the
// destructor.
class DossierLectureSeule
{
public:
    explicit DossierLectureSeule(const QString& dossier) : m_dossier(QFile::encodeName(dossier))
    {
        QDir().mkpath(dossier);
        if (::geteuid() != 0) {
            m_parDroits = ::chmod(m_dossier.constData(), 0555) == 0;
            return;
        }
        if (::mount(m_dossier.constData(), m_dossier.constData(), nullptr, MS_BIND, nullptr) != 0)
            return;
        m_monte = true;
        if (::mount(nullptr, m_dossier.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            rendreModifiable();
    }
    ~DossierLectureSeule() { rendreModifiable(); }
    DossierLectureSeule(const DossierLectureSeule&) = delete;
    DossierLectureSeule& operator=(const DossierLectureSeule&) = delete;

    // Its file system read-only for real (root only).
    bool estMonte() const { return m_monte; }
    // Read-only either way.
    bool estEnLectureSeule() const { return m_monte || m_parDroits; }
    // What the system answers a write there.
    int erreurAttendue() const { return m_monte ? EROFS : EACCES; }

    void rendreModifiable()
    {
        if (m_monte)
            ::umount2(m_dossier.constData(), MNT_DETACH);
        else if (m_parDroits)
            ::chmod(m_dossier.constData(), 0755);
        m_monte = false;
        m_parDroits = false;
    }

private:
    QByteArray m_dossier;
    bool m_monte = false;
    bool m_parDroits = false;
};
