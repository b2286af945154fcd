#include "publipostage/DossierTravail.h"

#include "outils/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <limits>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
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

const QString PREFIXE_REMPLACANT = QStringLiteral("quorvane-publipostage-");
const QString TEXTE_MARQUE =
    QStringLiteral("Dossier de travail du publipostage Quorvane : ses fichiers sont supprimés au nettoyage.\n");
const QString LIGNE_PROCESSUS = QStringLiteral("processus ");

// The entry itself (a link is not followed) is of that kind and the user's.
bool estALUtilisateur(const QString& chemin, bool dossier)
{
#ifndef Q_OS_WIN
    struct stat etat{};
    if (::lstat(QFile::encodeName(chemin).constData(), &etat) != 0 || etat.st_uid != ::geteuid())
        return false;
    return dossier ? S_ISDIR(etat.st_mode) : S_ISREG(etat.st_mode);
#else
    const QFileInfo info(chemin);
    return !info.isSymLink() && (dossier ? info.isDir() : info.isFile());
#endif
}

// `complement` follows the fixed text: the stand-in's owner process.
bool marquer(const QString& dossier, const QString& complement = QString())
{
    QFile marque(dossier + u'/' + MARQUE);
    if (!marque.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const QByteArray texte = (TEXTE_MARQUE + complement).toUtf8();
    return marque.write(texte) == texte.size() && marque.flush();
}

// The program's own folder for `nom` in `dossier`: the name itself, then
// "0nom", "1nom"... the first that this call makes (and marks) or that the
// program made before. Anything else in a place is passed over and left as
// it is: the program never writes where it will not clean. None (empty, with
// `raison` said) when a folder cannot be made or marked: a path given back
// anyway would be made again, unmarked, by whoever writes there first.
QString sousDossierAuProgramme(const QString& dossier, const QString& nom, QString* raison)
{
    for (qint64 k = -1;; ++k) {
        const QString chemin = dossier + u'/' + (k < 0 ? nom : QString::number(k) + nom);
        bool cree = false;
        const bool existe = creer(chemin, false, &cree);
        if (cree) {
            if (marquer(chemin))
                return chemin;
            QFile::remove(chemin + u'/' + MARQUE);
            QDir().rmdir(chemin);
            Trace::tracer(QStringLiteral("dossier de travail impossible à marquer, non utilisé : ") + chemin);
            *raison = QStringLiteral("Le dossier de travail ") + QDir::toNativeSeparators(chemin)
                      + QStringLiteral(" n'a pas pu être marqué comme dossier du programme : il n'est pas utilisé. "
                                       "Vérifiez vos droits sur le dossier ")
                      + QDir::toNativeSeparators(dossier) + QStringLiteral(".");
            return QString();
        }
        if (existe && estAuProgramme(chemin))
            return chemin;
        const QFileInfo entree(chemin);
        if (!entree.exists() && !entree.isSymLink()) {
            Trace::tracer(QStringLiteral("dossier de travail impossible à créer : ") + chemin);
            *raison = QStringLiteral("Le dossier de travail ") + QDir::toNativeSeparators(chemin)
                      + QStringLiteral(" n'a pas pu être créé. Vérifiez vos droits sur le dossier ")
                      + QDir::toNativeSeparators(dossier) + QStringLiteral(".");
            return QString();
        }
    }
}

// The process named by a stand-in's mark still runs (and is not this one).
bool remplacantEnUsage(const QString& racine)
{
#ifndef Q_OS_WIN
    QFile marque(racine + u'/' + MARQUE);
    if (!estALUtilisateur(marque.fileName(), false) || !marque.open(QIODevice::ReadOnly))
        return false;
    const QString texte = QString::fromUtf8(marque.read(4096));
    const QRegularExpressionMatch trouve =
        QRegularExpression(u'^' + LIGNE_PROCESSUS + QStringLiteral("(\\d{1,10})$"), QRegularExpression::MultilineOption)
            .match(texte);
    bool lu = false;
    const qint64 pid = trouve.hasMatch() ? trouve.captured(1).toLongLong(&lu) : 0;
    if (!lu || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid())
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#else
    (void)racine;
    return false;
#endif
}

// A folder of the program's own emptied of its files, then removed with its
// mark when nothing else is left in it.
void supprimerAuProgramme(const QString& dossier)
{
    if (!estAuProgramme(dossier))
        return;
    vider(dossier);
    QDir repertoire(dossier);
    if (repertoire.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        == QStringList{MARQUE}) {
        QFile::remove(dossier + u'/' + MARQUE);
        QDir().rmdir(dossier);
    }
}

// A stand-in folder (the user's, no link): its sub-folders of the program's
// own, then the folder itself when that leaves it empty (but its mark).
// Anything else in it stays, and the folder with it.
void supprimerRemplacant(const QString& racine)
{
    if (!estALUtilisateur(racine, true))
        return;
    const QFileInfoList entrees =
        QDir(racine).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entree : entrees)
        if (!entree.isSymLink())
            supprimerAuProgramme(entree.absoluteFilePath());
    const QStringList restes =
        QDir(racine).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (restes == QStringList{MARQUE} && estALUtilisateur(racine + u'/' + MARQUE, false))
        QFile::remove(racine + u'/' + MARQUE);
    QDir().rmdir(racine);
}

// This session's stand-in, removed at the latest when the process ends:
// std::exit, which ends the client's close, runs this destructor too.
struct RemplacantDeLaSession
{
    QString chemin;
    ~RemplacantDeLaSession()
    {
        if (!chemin.isEmpty())
            supprimerRemplacant(chemin);
    }
};

RemplacantDeLaSession& remplacantDeLaSession()
{
    static RemplacantDeLaSession remplacant;
    return remplacant;
}

// The stand-ins that earlier sessions left (killed before their end), but
// one whose session still runs. Earlier versions did not mark the stand-in
// itself: its marked sub-folders are what makes it the program's.
void nettoyerRemplacantsPrecedents()
{
    const QFileInfoList entrees = QDir(QDir::tempPath())
                                      .entryInfoList({PREFIXE_REMPLACANT + u'*'},
                                                     QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entree : entrees) {
        const QString racine = entree.absoluteFilePath();
        if (racine == remplacantDeLaSession().chemin || !estALUtilisateur(racine, true) || remplacantEnUsage(racine))
            continue;
        Trace::tracer(QStringLiteral("dossier de travail d'une session précédente nettoyé : ") + racine);
        supprimerRemplacant(racine);
    }
}

// The session's stand-in, made once per process and marked with it.
QString remplacant()
{
    RemplacantDeLaSession& actuel = remplacantDeLaSession();
    if (!actuel.chemin.isEmpty() && estAuProgramme(actuel.chemin))
        return actuel.chemin;
    nettoyerRemplacantsPrecedents();
    QTemporaryDir dossier(QDir::tempPath() + u'/' + PREFIXE_REMPLACANT + QStringLiteral("XXXXXX"));
    dossier.setAutoRemove(false);
    if (!dossier.isValid())
        return QString();
#ifndef Q_OS_WIN
    const QString processus = LIGNE_PROCESSUS + QString::number(::getpid()) + u'\n';
#else
    const QString processus;
#endif
    if (!marquer(dossier.path(), processus)) {
        QDir().rmdir(dossier.path());
        return QString();
    }
    actuel.chemin = dossier.path();
    return actuel.chemin;
}

} // namespace

void terminerSession()
{
    RemplacantDeLaSession& actuel = remplacantDeLaSession();
    if (actuel.chemin.isEmpty())
        return;
    Trace::tracer(QStringLiteral("dossier de travail de la session supprimé : ") + actuel.chemin);
    supprimerRemplacant(actuel.chemin);
    actuel.chemin.clear();
}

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
            const QString remplace = remplacant();
            if (!remplace.isEmpty())
                dossier = remplace;
        }
    } else {
        creer(dossier, false);
    }
    // An empty folder of the user's (or a link to one) fills again with the
    // user's files: the program keeps out of it.
    const auto choisir = [&dossier](const QString& nom, QString* raison) {
        const QString place = dossier + u'/' + nom;
        const QString choisi = sousDossierAuProgramme(dossier, nom, raison);
        if (!choisi.isEmpty() && choisi != place)
            Trace::tracer(QStringLiteral("dossier non créé par le programme, non utilisé : ") + place
                          + QStringLiteral(" ; dossier du programme : ") + choisi);
        return choisi;
    };
    Emplacements emplacements;
    emplacements.racine = dossier;
    emplacements.courriers = choisir(QStringLiteral("courriers"), &emplacements.raisonCourriers);
    emplacements.images = choisir(QStringLiteral("images"), &emplacements.raisonImages);
    return emplacements;
}

bool estAuProgramme(const QString& dossier)
{
    // A link is never the program's, whatever the folder it names carries;
    // nor a folder of another account's, where anyone who could write may
    // have put the mark, as the user's own folder is checked.
    return estALUtilisateur(dossier, true) && estALUtilisateur(dossier + u'/' + MARQUE, false);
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

bool nettoyagesEnCours()
{
    return false;
}
} // namespace DossierTravail
