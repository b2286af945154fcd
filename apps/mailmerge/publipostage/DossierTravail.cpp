#include "publipostage/DossierTravail.h"

#include "publipostage/NettoyeurDossiers.h"

#include "exchange/EmpreinteMagasin.h"
#include "exchange/SuppressionFichiers.h"
#include "outils/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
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

// Whether the entry itself (a link is not followed) is a folder.
bool estUnDossier(const QFileInfo& entree)
{
    return entree.isDir() && !entree.isSymLink();
}

// The files (and links, not what they name) of a folder of the program's,
// on the clean-up thread, first those that a pass cut by a stop left: false
// when a stop cut this one.
bool viderAuProgramme(const QString& dossier)
{
    if (!estAuProgramme(dossier))
        return true;
    if (SuppressionFichiers::reprendre(dossier).interrompue)
        return false;
    SuppressionFichiers suppression(dossier);
    const QFileInfoList entrees =
        QDir(dossier).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entree : entrees) {
        if (entree.fileName() == MARQUE || estUnDossier(entree) || SuppressionFichiers::estNomJournal(entree.fileName()))
            continue;
        // A file written under the same name meanwhile (a folder emptied in
        // place) is not the one meant.
        suppression.ajouter(entree.absoluteFilePath(), EmpreinteMagasin::relever(entree.absoluteFilePath()));
    }
    return !suppression.executer().interrompue;
}

// A folder of the program's own emptied of its files, then removed with its
// mark when nothing else is left in it. What else is in it (a folder: the
// program makes none) goes back to `retour` when that is given (the folder
// of the program's it was taken from), so that the user still finds it
// there. False when the stop cut it.
bool supprimerAuProgramme(const QString& dossier, const QString& retour = QString())
{
    if (!estAuProgramme(dossier))
        return true;
    if (!viderAuProgramme(dossier))
        return false;
    QDir repertoire(dossier);
    if (!retour.isEmpty() && estAuProgramme(retour)) {
        const QFileInfoList dossiers = repertoire.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entree : dossiers) {
            const QString cible = retour + u'/' + entree.fileName();
            if (estUnDossier(entree) && !QFileInfo(cible).exists() && !QFileInfo(cible).isSymLink())
                QDir().rename(entree.absoluteFilePath(), cible);
        }
    }
    if (repertoire.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) == QStringList{MARQUE}) {
        QFile::remove(dossier + u'/' + MARQUE);
        QDir().rmdir(dossier);
    }
    return true;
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
        if (!entree.isSymLink() && !supprimerAuProgramme(entree.absoluteFilePath()))
            return;
    const QStringList restes =
        QDir(racine).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (restes == QStringList{MARQUE} && estALUtilisateur(racine + u'/' + MARQUE, false))
        QFile::remove(racine + u'/' + MARQUE);
    QDir().rmdir(racine);
}

// Leaves the clean-ups planned at the process's end this long, then cuts
// them: a stop ends the program within a second, and what is left waits
// for the next start.
constexpr std::chrono::milliseconds DELAI_FIN_NETTOYAGES(500);

// The session's stand-in and the clean-up thread. At the latest when the
// process ends (std::exit, which ends the client's close, runs this
// destructor too) the stand-in is handed to the thread, which gets a short
// while before it is cut.
struct EtatSession
{
    QString remplacant;
    NettoyeurDossiers nettoyeur;
    ~EtatSession()
    {
        if (!remplacant.isEmpty())
            nettoyeur.planifier([chemin = remplacant] { supprimerRemplacant(chemin); });
        nettoyeur.terminer(DELAI_FIN_NETTOYAGES);
    }
};

EtatSession& etatSession()
{
    // What the thread's tasks keep in static storage is made first, so that
    // it is destroyed after the state, whose end still lets them run.
    static const bool outilsPrets = (SuppressionFichiers::estNomJournal(QString()), true);
    (void)outilsPrets;
    static EtatSession etat;
    return etat;
}

// The stand-ins that earlier sessions left (killed before their end), but
// one whose session still runs, whether this session needs one or not.
// Earlier versions did not mark the stand-in itself: its marked sub-folders
// are what makes it the program's.
void nettoyerRemplacantsPrecedents()
{
    const QFileInfoList entrees = QDir(QDir::tempPath())
                                      .entryInfoList({PREFIXE_REMPLACANT + u'*'},
                                                     QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entree : entrees) {
        const QString racine = entree.absoluteFilePath();
        if (racine == etatSession().remplacant || !estALUtilisateur(racine, true) || remplacantEnUsage(racine))
            continue;
        Trace::tracer(QStringLiteral("dossier de travail d'une session précédente nettoyé : ") + racine);
        etatSession().nettoyeur.planifier([racine] { supprimerRemplacant(racine); });
    }
}

// What `vider` set aside in `dossier` and a stop left: "courriers.a-supprimer-..."
// beside "courriers".
const QString A_SUPPRIMER = QStringLiteral(".a-supprimer-");

void nettoyerMisDeCote(const QString& dossier)
{
    const QFileInfoList entrees = QDir(dossier).entryInfoList(
        {u'*' + A_SUPPRIMER + u'*'}, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entree : entrees) {
        if (entree.isSymLink())
            continue;
        const QString chemin = entree.absoluteFilePath();
        const QString retour = dossier + u'/' + entree.fileName().section(A_SUPPRIMER, 0, 0);
        etatSession().nettoyeur.planifier([chemin, retour] { supprimerAuProgramme(chemin, retour); });
    }
}

// The session's stand-in, made once per process and marked with it.
QString remplacant()
{
    EtatSession& actuel = etatSession();
    if (!actuel.remplacant.isEmpty() && estAuProgramme(actuel.remplacant))
        return actuel.remplacant;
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
    actuel.remplacant = dossier.path();
    return actuel.remplacant;
}

} // namespace

void terminerSession()
{
    EtatSession& actuel = etatSession();
    if (actuel.remplacant.isEmpty())
        return;
    Trace::tracer(QStringLiteral("dossier de travail de la session supprimé : ") + actuel.remplacant);
    actuel.nettoyeur.planifier([chemin = actuel.remplacant] { supprimerRemplacant(chemin); });
    actuel.remplacant.clear();
}

QString emplacementParDefaut()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/publipostage");
}

Emplacements preparer(const QString& reglage)
{
    nettoyerRemplacantsPrecedents();
    QString dossier = reglage;
    if (dossier.isEmpty()) {
        const QString defaut = emplacementParDefaut();
        dossier = defaut;
        if (!creer(dossier, true)) {
            Trace::tracer(QStringLiteral("répertoire temporaire non privé, non utilisé : ") + dossier);
            dossier = remplacant();
        }
        // Neither folder can be had: none is given, and the generation stops
        // with the reason, rather than writing where the program will not
        // clean (the default folder may be a link to the user's own).
        if (dossier.isEmpty()) {
            Trace::tracer(QStringLiteral("aucun dossier de travail privé, rien n'y est écrit : ") + defaut);
            Emplacements aucun;
            aucun.raisonCourriers =
                QStringLiteral("Aucun dossier de travail privé n'a pu être créé : ") + QDir::toNativeSeparators(defaut)
                + QStringLiteral(" n'est pas un dossier à vous seul, et aucun dossier n'a pu être créé dans ")
                + QDir::toNativeSeparators(QDir::tempPath()) + QStringLiteral(". Vérifiez vos droits sur ces dossiers.");
            aucun.raisonImages = aucun.raisonCourriers;
            return aucun;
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
    nettoyerMisDeCote(dossier);
    // A folder emptied in place (it could not be set aside) that a stop cut.
    for (const QString& partie : {emplacements.courriers, emplacements.images})
        if (!partie.isEmpty())
            etatSession().nettoyeur.planifier([partie] { SuppressionFichiers::reprendre(partie); });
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
    // Set aside at once under a name of its own, so that what is written
    // there from now on is never among what the thread removes.
    const QString aSupprimer =
        dossier + A_SUPPRIMER + QString::number(QRandomGenerator::global()->generate64(), 36);
#ifndef Q_OS_WIN
    const bool misDeCote =
        ::rename(QFile::encodeName(dossier).constData(), QFile::encodeName(aSupprimer).constData()) == 0;
#else
    const bool misDeCote = QDir().rename(dossier, aSupprimer);
#endif
    if (!misDeCote) {
        Trace::tracer(QStringLiteral("dossier de travail vidé sur place : ") + dossier);
        etatSession().nettoyeur.planifier([dossier] { viderAuProgramme(dossier); });
        return;
    }
    bool cree = false;
    if (!creer(dossier, false, &cree) || !cree || !marquer(dossier))
        Trace::tracer(QStringLiteral("dossier de travail non recréé : ") + dossier);
    etatSession().nettoyeur.planifier([aSupprimer, dossier] { supprimerAuProgramme(aSupprimer, dossier); });
}

bool nettoyagesEnCours()
{
    return etatSession().nettoyeur.enCours();
}
} // namespace DossierTravail
