#pragma once

// A memory figure of this process from /proc/self/status ("VmRSS", the
// resident memory now; "VmHWM", its peak), in kB; -1 when it is not there.

#include <QByteArray>
#include <QFile>

inline long memoireProcessusKo(const QByteArray& champ)
{
    QFile statut(QStringLiteral("/proc/self/status"));
    if (!statut.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& ligne : statut.readAll().split('\n'))
        if (ligne.startsWith(champ + ':'))
            return ligne.mid(champ.size() + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}
