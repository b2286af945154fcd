#include "publipostage/DossierTravail.h"

#include "outils/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace DossierTravail
{
const QString MARQUE = QStringLiteral(".quorvane-publipostage");

namespace
{
// Makes the folder (its parents as the system's default makes them) with the
// owner's rights alone when it is missing. `cree` tells whether it was made
// here. When `prive` is asked, an existing folder must be a real folder of
// this user (no link), and is then brought to 0700.
bool creer(const QString& chemin, bool prive, bool* cree = nullptr)
{
    if (cree)
        *cree = false;
    const QFileInfo info(chemin);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
#ifndef Q_OS_WIN
    const QByteArray natif = QFile::encodeName(chemin);
    if (::mkdir(natif.constData(), 0700) == 0) {
        if (cree)
            *cree = true;
        return true;
    }
    if (errno != EEXIST)
        return false;
    if (!prive)
        return QFileInfo(chemin).isDir();
    struct stat etat{};
    if (::lstat(natif.constData(), &etat) != 0 || !S_ISDIR(etat.st_mode) || etat.st_uid != ::geteuid())
        return false;
    return (etat.st_mode & 077) == 0 || ::chmod(natif.constData(), 0700) == 0;
#else
    (void)prive;
    if (info.isDir())
        return true;
    const bool fait = QDir().mkdir(chemin);
    if (cree)
        *cree = fait;
    return fait;
#endif
}

bool marquer(const QString& dossier)
{
    QFile marque(dossier + u'/' + MARQUE);
    if (!marque.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const QByteArray texte =
        QByteArrayLiteral("Dossier de travail du publipostage Quorvane : ses fichiers sont supprimés au nettoyage.\n");
    return marque.write(texte) == texte.size() && marque.flush();
}

// The program's own folder for `nom` in `dossier`: the name itself, then
// "0nom", "1nom"... the first that this call makes (and marks) or that the
// program made before. Anything else in a place is passed over and left as
// it is: the program never writes where it will not clean.
QString sousDossierAuProgramme(const QString& dossier, const QString& nom)
{
    for (qint64 k = -1;; ++k) {
        const QString chemin = dossier + u'/' + (k < 0 ? nom : QString::number(k) + nom);
        bool cree = false;
        const bool existe = creer(chemin, false, &cree);
        if (cree) {
            if (marquer(chemin))
                return chemin;
            // Unmarked, it would never be emptied: not used.
            QFile::remove(chemin + u'/' + MARQUE);
            QDir().rmdir(chemin);
            Trace::tracer(QStringLiteral("dossier de travail impossible à marquer, non utilisé : ") + chemin);
            return chemin;
        }
        if (existe && estAuProgramme(chemin))
            return chemin;
        const QFileInfo entree(chemin);
        if (!entree.exists() && !entree.isSymLink()) {
            // Nothing there, and nothing can be made: the writes fail there,
            // and nowhere else.
            Trace::tracer(QStringLiteral("dossier de travail impossible à créer : ") + chemin);
            return chemin;
        }
    }
}

} // namespace

QString emplacementParDefaut()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/publipostage");
}

Emplacements preparer(const QString& reglage)
{
    QString dossier = reglage;
    if (dossier.isEmpty()) {
        dossier = emplacementParDefaut();
        if (!creer(dossier, true)) {
            Trace::tracer(QStringLiteral("répertoire temporaire non privé, non utilisé : ") + dossier);
            QTemporaryDir remplacant(QDir::tempPath() + QStringLiteral("/quorvane-publipostage-XXXXXX"));
            remplacant.setAutoRemove(false);
            if (remplacant.isValid())
                dossier = remplacant.path();
        }
    } else {
        creer(dossier, false);
    }
    // An empty folder of the user's (or a link to one) fills again with the
    // user's files: the program keeps out of it.
    const auto choisir = [&dossier](const QString& nom) {
        const QString place = dossier + u'/' + nom;
        const QString choisi = sousDossierAuProgramme(dossier, nom);
        if (choisi != place)
            Trace::tracer(QStringLiteral("dossier non créé par le programme, non utilisé : ") + place
                          + QStringLiteral(" ; dossier du programme : ") + choisi);
        return choisi;
    };
    Emplacements emplacements;
    emplacements.racine = dossier;
    emplacements.courriers = choisir(QStringLiteral("courriers"));
    emplacements.images = choisir(QStringLiteral("images"));
    return emplacements;
}

bool estAuProgramme(const QString& dossier)
{
    // A link is never the program's, whatever the folder it names carries.
    if (QFileInfo(dossier).isSymLink())
        return false;
    const QFileInfo marque(dossier + u'/' + MARQUE);
    return marque.isFile() && !marque.isSymLink();
}

void vider(const QString& dossier)
{
    if (!estAuProgramme(dossier))
        return;
    QDir repertoire(dossier);
    const QFileInfoList entrees =
        repertoire.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entree : entrees) {
        if (entree.fileName() == MARQUE || (entree.isDir() && !entree.isSymLink()))
            continue;
        // A link is removed itself, never what it names.
        repertoire.remove(entree.fileName());
    }
}
} // namespace DossierTravail
