#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

// What the process writes to its standard error while it lives, read back
// from a file: fd 2 itself is redirected, so a line written with fwrite or
// by any library is caught.
class CaptureErreurStandard
{
public:
    CaptureErreurStandard()
    {
        std::fflush(stderr);
        m_fichier.open();
        m_avant = ::dup(STDERR_FILENO);
        ::dup2(m_fichier.handle(), STDERR_FILENO);
    }
    ~CaptureErreurStandard()
    {
        std::fflush(stderr);
        ::dup2(m_avant, STDERR_FILENO);
        ::close(m_avant);
    }
    CaptureErreurStandard(const CaptureErreurStandard&) = delete;
    CaptureErreurStandard& operator=(const CaptureErreurStandard&) = delete;

    QByteArray lire() const
    {
        std::fflush(stderr);
        QFile fichier(m_fichier.fileName());
        return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
    }

private:
    QTemporaryFile m_fichier;
    int m_avant = -1;
};
