#pragma once

// What a long benchmark is doing, on the standard error while its figures go
// to the standard output: a user who sends the figures to a file still sees
// the program at work, where it writes its files, and how long the writing
// takes on that disk. Nothing here runs while a clock runs.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStorageInfo>
#include <QString>

#include <cstdio>

namespace Progression
{
// "<program> : <text>  (<s> s)", the seconds since its first line, printed
// as the program starts.
inline void annoncer(const QString& texte)
{
    static QElapsedTimer depuisLeDebut;
    if (!depuisLeDebut.isValid())
        depuisLeDebut.start();
    std::fprintf(stderr, "%s : %s  (%.1f s)\n", qPrintable(QCoreApplication::applicationName()), qPrintable(texte),
                 double(depuisLeDebut.elapsed()) / 1000.0);
    std::fflush(stderr);
}

// The folder the files go to, its file system and its free space: a memory
// file system (tmpfs) does not show what the programs' disk costs.
inline void annoncerDossier(const QString& dossier)
{
    const QStorageInfo disque(dossier);
    annoncer(QStringLiteral("fichiers écrits sous %1 (système de fichiers %2, %3 Mo libres ; "
                            "TMPDIR choisit le dossier)")
                 .arg(QDir::toNativeSeparators(dossier), QString::fromUtf8(disque.fileSystemType()))
                 .arg(disque.bytesAvailable() / (1024 * 1024)));
}

// Every 1,000 letters written, and the last.
inline void lettresEcrites(const QString& etape, int faites, int total)
{
    if (faites % 1000 == 0 || faites == total)
        annoncer(QStringLiteral("%1 : %2/%3 lettres écrites").arg(etape).arg(faites).arg(total));
}
} // namespace Progression
