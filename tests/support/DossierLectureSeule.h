#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <unistd.h>

// A folder whose file system is read-only for real, as a settings folder on a
// file system remounted read-only (root only): the folder bound over itself,
// the binding remounted read-only. Files opened before keep what they were
// opened for; every new file, write or removal in it fails. Writable again
// through rendreModifiable() or the destructor.
class DossierLectureSeule
{
public:
    explicit DossierLectureSeule(const QString& dossier) : m_dossier(QFile::encodeName(dossier))
    {
        if (::geteuid() != 0 || ::mount(m_dossier.constData(), m_dossier.constData(), nullptr, MS_BIND, nullptr) != 0)
            return;
        m_monte = true;
        if (::mount(nullptr, m_dossier.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            rendreModifiable();
    }
    ~DossierLectureSeule() { rendreModifiable(); }
    DossierLectureSeule(const DossierLectureSeule&) = delete;
    DossierLectureSeule& operator=(const DossierLectureSeule&) = delete;

    bool estMonte() const { return m_monte; }
    void rendreModifiable()
    {
        if (m_monte)
            ::umount2(m_dossier.constData(), MNT_DETACH);
        m_monte = false;
    }

private:
    QByteArray m_dossier;
    bool m_monte = false;
};
