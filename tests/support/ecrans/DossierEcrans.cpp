/*
 * Gives a screen test the usual test data folder plus a copy of the picture files under its
 * "rsc/". The files come from the installed "rsc/" beside the test binary when it holds icone.gif;
 * otherwise they come from the sources' data/rsc, named by QUORVANE_SOURCE_DIR. Each file keeps
 * its place in the source folder's subfolders.
 */
#include "DossierEcrans.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

namespace
{
// The installed "rsc/" beside the test programs, else the sources' copy.
QString dossierImagesInstalle()
{
    const QString installe = QCoreApplication::applicationDirPath() + QStringLiteral("/rsc");
    // icone.gif is the sign that the installed folder is there; without it the sources' copy is
    // used.
    if (QFileInfo::exists(installe + QStringLiteral("/icone.gif")))
        return installe;
    const QString sources = qEnvironmentVariable("QUORVANE_SOURCE_DIR");
    if (!sources.isEmpty())
        return sources + QStringLiteral("/data/rsc");
    // Empty when neither folder is known; the constructor then warns and copies nothing.
    return QString();
}
} // namespace

DossierEcrans::DossierEcrans(Images images)
{
    // Nothing is copied when pictures are not wanted or the base data folder is not valid.
    if (images == SansImages || !estValide())
        return;
    const QString source = dossierImagesInstalle();
    if (source.isEmpty()) {
        qWarning("DossierEcrans: dossier rsc/ installe introuvable");
        return;
    }
    const QString cible = dossierImages();
    QDirIterator it(source, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString origine = it.next();
        const QString destination = cible + QLatin1Char('/') + QDir(source).relativeFilePath(origine);
        // QFile::copy does not make folders, so each file's folder is made first.
        QDir().mkpath(QFileInfo(destination).absolutePath());
        QFile::copy(origine, destination);
    }
}

QString DossierEcrans::dossierImages() const
{
    return fichier(QStringLiteral("rsc"));
}
