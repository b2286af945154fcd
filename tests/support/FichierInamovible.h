#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <unistd.h>

// A file mounted over another (root only): the one underneath can be read but
// neither renamed nor removed, as a store that cannot be set aside (immutable,
// or another account's file in a shared folder with the sticky bit).
class FichierInamovible
{
public:
    FichierInamovible(const QString& source, const QString& cible) : m_cible(QFile::encodeName(cible))
    {
        m_monte = ::geteuid() == 0
                  && ::mount(QFile::encodeName(source).constData(), m_cible.constData(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~FichierInamovible() { liberer(); }
    FichierInamovible(const FichierInamovible&) = delete;
    FichierInamovible& operator=(const FichierInamovible&) = delete;
    void liberer()
    {
        if (m_monte)
            ::umount2(m_cible.constData(), MNT_DETACH);
        m_monte = false;
    }
    bool estMonte() const { return m_monte; }

private:
    QByteArray m_cible;
    bool m_monte = false;
};
