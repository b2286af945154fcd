/*
 * File-system helpers for the program's reads and writes: durable commits, removals and folder
 * creation built on fsync of files and of the folders holding their names, opening of regular
 * files only, copying, hard links, renames that never replace, recursive folder removal and
 * cleanup of abandoned save copies. On POSIX every durable path ends in synchroniserDescripteur,
 * reached through synchroniserChemin or a QFile's own handle; on Windows a sync by name or of a
 * folder counts as done without a call, and no link is ever made. Removals and commits name or
 * rename first, then sync each folder concerned once, so a refused folder sync lowers the outcome
 * (NonConfirme, NonConfirmee) without undoing anything. Reads start in descripteurFichierOrdinaire
 * (a non-blocking open, an fstat type check, then O_NONBLOCK cleared), which the opening and
 * copying helpers all build on.
 */
#include "outils/OutilsFichier.h"

#include "outils/OutilsTexte.h"
#include "outils/Trace.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <cstdio>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

const QString versionProgramme = QStringLiteral("2.4.5.36");

namespace {

// Clears what stands for a read-only attribute here: the owner's write
// permission. Never called on a symbolic link, whose target would be changed.
void rendreModifiable(const QString& chemin)
{
    // Only adds WriteOwner when it is missing, keeping every other permission bit as it was.
    const QFileDevice::Permissions permissions = QFile::permissions(chemin);
    if (!(permissions & QFileDevice::WriteOwner))
        QFile::setPermissions(chemin, permissions | QFileDevice::WriteOwner);
}

// A save takes seconds; a copy left alone this long belongs to no save any more.
constexpr qint64 AGE_MINIMUM_SAUVEGARDE_INTERROMPUE_S = 5 * 60;

#ifndef Q_OS_WIN
// fsync, again when a signal cut it. fdatasync would leave a new file's size
// behind on some file systems.
bool synchroniserDescripteur(int descripteur)
{
    // Retries only on EINTR; any other failure leaves errno for the caller to read.
    int resultat;
    do {
        resultat = ::fsync(descripteur);
    } while (resultat != 0 && errno == EINTR);
    return resultat == 0;
}

// The same for what `chemin` names, opened with `drapeaux` for the sync only;
// the failure's errno in `cause`.
bool synchroniserChemin(const QString& chemin, int drapeaux, int* cause = nullptr)
{
    // The descriptor serves the sync alone and is closed before returning; `drapeaux` adds
    // O_DIRECTORY for a folder or O_NONBLOCK for a file.
    const int descripteur = ::open(QFile::encodeName(chemin).constData(), O_RDONLY | O_CLOEXEC | drapeaux);
    if (descripteur < 0) {
        if (cause)
            *cause = errno;
        return false;
    }
    const bool synchronise = synchroniserDescripteur(descripteur);
    // errno is taken before close, which could overwrite it.
    if (!synchronise && cause)
        *cause = errno;
    ::close(descripteur);
    return synchronise;
}

// What a file system answers when it has no way to sync a folder.
bool synchronisationNonPriseEnCharge(int cause)
{
    // Where EOPNOTSUPP and ENOTSUP are the same value, the guarded test below is compiled out.
    if (cause == EINVAL || cause == ENOTSUP)
        return true;
#if defined(EOPNOTSUPP) && EOPNOTSUPP != ENOTSUP
    if (cause == EOPNOTSUPP)
        return true;
#endif
    return false;
}
#endif

} // namespace

QString typeMime(const QString& extension)
{
    // A function-local static: built once on the first call, then only read.
    static const QHash<QString, QString> table{
        {"aac", "audio/aac"},
        {"abw", "application/x-abiword"},
        {"arc", "application/octet-stream"},
        {"avi", "video/x-msvideo"},
        {"azw", "application/vnd.amazon.ebook"},
        {"bin", "application/octet-stream"},
        {"bz", "application/x-bzip"},
        {"bz2", "application/x-bzip2"},
        {"csh", "application/x-csh"},
        {"css", "text/css"},
        {"csv", "text/csv"},
        {"doc", "application/msword"},
        {"epub", "application/epub+zip"},
        {"gif", "image/gif"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"ico", "image/x-icon"},
        {"ics", "text/calendar"},
        {"jar", "application/java-archive"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"js", "application/js"},
        {"json", "application/json"},
        {"mid", "audio/midi"},
        {"midi", "audio/midi"},
        {"mpeg", "video/mpeg"},
        {"mp3", "audio/mpeg3"},
        {"mpkg", "application/vnd.apple.installer+xml"},
        {"odp", "application/vnd.oasis.opendocument.presentation"},
        {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
        {"odt", "application/vnd.oasis.opendocument.text"},
        {"oga", "audio/ogg"},
        {"ogv", "video/ogg"},
        {"ogx", "application/ogg"},
        {"pdf", "application/pdf"},
        {"png", "image/png"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"rar", "application/x-rar-compressed"},
        {"rtf", "application/rtf"},
        {"sh", "application/x-sh"},
        {"svg", "image/svg+xml"},
        {"swf", "application/x-shockwave-flash"},
        {"tar", "application/x-tar"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"ttf", "application/x-font-ttf"},
        {"vsd", "application/vnd.visio"},
        {"wav", "audio/x-wav"},
        {"weba", "audio/webm"},
        {"webm", "video/webm"},
        {"webp", "image/webp"},
        {"woff", "application/x-font-woff"},
        {"xhtml", "application/xhtml+xml"},
        {"xls", "application/vnd.ms-excel"},
        {"xml", "application/xml"},
        {"xul", "application/vnd.mozilla.xul+xml"},
        {"zip", "application/zip"},
        {"3gp", "video/3gpp"},
        {"3g2", "video/3gpp2"},
        {"7z", "application/x-7z-compressed"},
    };
    // value() gives an empty QString for an unknown key, e.g. "PDF" (uppercase) or ".pdf" (with
    // its dot).
    return table.value(extension);
}

QString nomFichierPdfLibre(const QString& chemin)
{
    // Example: with "d/rapport.pdf" and "d/rapport_0.pdf" both taken, the loop tries rapport_0
    // then rapport_1 and returns "d/rapport_1.pdf"; the numbered names always end in ".pdf",
    // whatever the first extension was.
    QFileInfo fichier(chemin);
    const QString base = fichier.completeBaseName();
    int compteur = 0;
    while (fichier.exists()) {
        // completeBaseName drops only the last suffix, so "a.b.pdf" gives the base "a.b".
        fichier = QFileInfo(fichier.absolutePath() + u'/' + base + u'_' + QString::number(compteur) + QLatin1String(".pdf"));
        ++compteur;
    }
    return fichier.absoluteFilePath();
}

bool supprimerRepertoire(const QString& chemin, bool supprimerRacine)
{
    const QString dossier = QDir::cleanPath(chemin);
    const QFileInfo racine(dossier);
    // A link given as the folder is an entry too: its target is outside the tree.
    if (racine.isSymLink())
        return supprimerRacine ? QFile::remove(dossier) : true;
    // A missing folder counts as removed; a folder named ".svn" and everything in it are kept.
    if (!racine.exists() || QDir(dossier).dirName() == QLatin1String(".svn"))
        return true;

    // Here the folder's own write permission decides whether its entries can go.
    rendreModifiable(dossier);

    // Hidden and System so that no entry escapes the listing and keeps the folder from being
    // removed.
    const QFileInfoList entrees = QDir(dossier).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::DirsFirst);
    bool resultat = true;
    for (const QFileInfo& entree : entrees) {
        const QString cheminEntree = entree.absoluteFilePath();
        // A link to a folder goes to the else branch and is removed as a file, never entered.
        if (entree.isDir() && !entree.isSymLink()) {
            // Each assignment replaces the one before, so only the last entry's outcome reaches
            // the caller when the root is kept.
            resultat = supprimerRepertoire(cheminEntree, true);
        } else {
            if (!entree.isSymLink())
                rendreModifiable(cheminEntree);
            resultat = QFile::remove(cheminEntree);
        }
    }
    if (!supprimerRacine)
        return resultat;

    if (!QDir().rmdir(dossier))
        return false;
    Trace::tracer(QStringLiteral("suppression du répertoire ") + chemin);
    // Returns only once the path is no longer seen, polling every 50 ms.
    while (QFileInfo::exists(dossier))
        QThread::msleep(50);
    return true;
}

QString tailleFichierLisible(const QFileInfo& info)
{
    return tailleLisible(quint64(info.size()));
}

QString creerSousDossierReel(const QString& parent, const QString& nom, bool* cree)
{
    if (cree != nullptr)
        *cree = false;
    const QDir racine(parent);
    // k starts at -1 so that the plain name is tried first, then "0<nom>", "1<nom>", and so on.
    for (qint64 k = -1;; ++k) {
        const QString chemin = racine.absoluteFilePath(k < 0 ? nom : QString::number(k) + nom);
        // mkdir makes the folder new or fails on any entry already there,
        // a link included: only then is the entry looked at, itself.
        if (QDir().mkdir(chemin)) {
            if (cree != nullptr)
                *cree = true;
            return chemin;
        }
        const QFileInfo entree(chemin);
        // A junction is treated as a link, so a folder reached through one is never returned.
        const bool lien = entree.isSymLink() || entree.isJunction();
        // Only the plain name may be reused: a numbered name already held is skipped, even by a
        // real folder, so the result is always made by this call. Example: "lettres" is a file,
        // "0lettres" exists, so "1lettres" is made and returned.
        if (k < 0 && entree.isDir() && !lien)
            return chemin;
        // mkdir failed although nothing holds the name, so numbering on would not help: empty
        // result.
        if (!entree.exists() && !lien)
            return QString();
    }
}

bool synchroniserFichier(QFileDevice& fichier)
{
    // Qt's buffer first: fsync only sees what has reached the descriptor.
    if (!fichier.flush())
        return false;
#ifndef Q_OS_WIN
    // A device with no descriptor (handle -1) counts as not synced.
    return fichier.handle() >= 0 && synchroniserDescripteur(fichier.handle());
#else
    return true;
#endif
}

bool synchroniserFichier(const QString& chemin)
{
#ifndef Q_OS_WIN
    // Any descriptor of the file carries its bytes to the disk. O_NONBLOCK:
    // a FIFO put in its place would hold the open.
    return synchroniserChemin(chemin, O_NONBLOCK | O_NOCTTY);
#else
    Q_UNUSED(chemin);
    return true;
#endif
}

bool synchroniserDossier(const QString& dossier, QString* raison)
{
#ifndef Q_OS_WIN
    int cause = 0;
    // A failure keeps errno in `cause` so that it can be sorted below.
    if (synchroniserChemin(dossier, O_DIRECTORY, &cause))
        return true;
    if (synchronisationNonPriseEnCharge(cause)) {
        // Said once: the file system gives no way to sync a folder.
        static QAtomicInteger<int> dit;
        // fetchAndStore returns the previous value: only the first thread to set it writes the
        // trace, whatever the folder.
        if (!dit.fetchAndStoreRelaxed(1))
            Trace::tracer(QStringLiteral("synchronisation d'un dossier non prise en charge par son systeme de "
                                         "fichiers, tenue pour faite : ")
                          + dossier);
        return true;
    }
    // strerror is read from `cause`, saved at the failure, since the trace call above may change
    // errno.
    if (raison)
        *raison = QString::fromLocal8Bit(std::strerror(cause));
    return false;
#else
    // NTFS journals a rename with the file's own flush.
    Q_UNUSED(dossier);
    Q_UNUSED(raison);
    return true;
#endif
}

bool supprimerDurablement(const QString& chemin, QString* raison)
{
    return supprimerDurablement(QStringList{chemin}, raison);
}

bool supprimerDurablement(const QStringList& chemins, QString* raison)
{
    // The single-path form wraps its path in a list, so both forms share this one outcome.
    const ValidationRetrait retrait = retirerDurablement(chemins);
    if (raison && !retrait.raison.isEmpty())
        *raison = retrait.raison;
    return retrait.durable();
}

ValidationRetrait retirerDurablement(const QStringList& chemins)
{
    ValidationRetrait retrait;
    QStringList dossiers;
    for (const QString& chemin : chemins) {
        const QFileInfo entree(chemin);
        // Each distinct parent folder is kept, even for a name already absent, so it is synced as
        // well.
        if (!dossiers.contains(entree.absolutePath()))
            dossiers << entree.absolutePath();
        if (!entree.exists() && !entree.isSymLink())
            continue;
        // retirerNom overwrites `raison` and `erreur` on each refusal, so they hold the last one.
        if (!retirerNom(chemin, &retrait.raison, &retrait.erreur))
            retrait.restants << chemin;
    }
    for (const QString& dossier : std::as_const(dossiers)) {
        QString raison;
        // Every folder is synced, even after an earlier refusal, so that nonSynchronises lists all
        // of them.
        if (!synchroniserDossier(dossier, &raison)) {
            retrait.raison = raison;
            retrait.nonSynchronises << dossier;
        }
    }
    // Refuse outranks NonConfirme: a name still present matters more than an unconfirmed sync.
    if (!retrait.restants.isEmpty())
        retrait.issue = ValidationRetrait::Refuse;
    else if (!retrait.nonSynchronises.isEmpty())
        retrait.issue = ValidationRetrait::NonConfirme;
    return retrait;
}

bool retirerNom(const QString& chemin, QString* raison, int* erreur)
{
#ifndef Q_OS_WIN
    // ENOENT counts as success: the name is gone either way.
    if (::unlink(QFile::encodeName(chemin).constData()) == 0 || errno == ENOENT)
        return true;
    const int cause = errno;
    if (raison)
        *raison = QString::fromLocal8Bit(std::strerror(cause));
    if (erreur)
        *erreur = cause;
    return false;
#else
    QFile fichier(chemin);
    // A name no longer seen, as a file or as a dangling link, counts as gone even when remove()
    // failed.
    if (fichier.remove() || !(QFileInfo::exists(chemin) || QFileInfo(chemin).isSymLink()))
        return true;
    if (raison)
        *raison = fichier.errorString();
    // No errno here, so refusTientAuDossier can never see a folder-wide refusal on this system.
    if (erreur)
        *erreur = 0;
    return false;
#endif
}

bool refusTientAuDossier(int erreur)
{
    return erreur == EROFS || erreur == EACCES;
}

bool rendreDurable(const QString& chemin)
{
    // The folder is synced only when the file's sync succeeded.
    return synchroniserFichier(chemin) && synchroniserDossier(QFileInfo(chemin).absolutePath());
}

bool creerDossierDurable(const QString& chemin)
{
    const QString dossier = QDir::cleanPath(QFileInfo(chemin).absoluteFilePath());
    // The folders missing, deepest first.
    QStringList manquants;
    // Walks upward until an existing folder is found. Example: with /a there and /a/b/c asked for,
    // manquants holds /a/b/c then /a/b.
    for (QString d = dossier; !QFileInfo(d).isDir();) {
        manquants << d;
        const QString parent = QFileInfo(d).absolutePath();
        // At the file system's root the parent equals the path; the walk stops there.
        if (parent == d)
            break;
        d = parent;
    }
    if (manquants.isEmpty())
        return true;
    if (!QDir().mkpath(dossier))
        return false;
    bool synchronises = true;
    for (const QString& d : std::as_const(manquants))
        synchronises = synchroniserDossier(QFileInfo(d).absolutePath()) && synchronises;
    return synchronises;
}

ValidationSauvegarde validerSauvegarde(QSaveFile& fichier)
{
    ValidationSauvegarde validation;
    // The target's name: QSaveFile's own is the temporary file's meanwhile.
    const QString dossier = QFileInfo(fichier.fileName()).absolutePath();
    if (!synchroniserFichier(fichier)) {
        // errno is taken at once, before the Qt calls below can change it.
        const int cause = errno;
        validation.raison = fichier.error() != QFileDevice::NoError ? fichier.errorString()
                                                                    : QString::fromLocal8Bit(std::strerror(cause));
        // Discards the temporary file, leaving the target untouched (NonEcrite).
        fichier.cancelWriting();
        return validation;
    }
    // commit renames the temporary file over the target; on failure the outcome stays NonEcrite.
    if (!fichier.commit()) {
        validation.raison = fichier.errorString();
        return validation;
    }
    // Renamed: whatever the folder's sync says now, the name holds the new file.
    validation.issue = synchroniserDossier(dossier, &validation.raison) ? ValidationSauvegarde::Durable
                                                                         : ValidationSauvegarde::NonConfirmee;
    return validation;
}

#ifndef Q_OS_WIN
int descripteurFichierOrdinaire(const QString& chemin, QString* erreur)
{
    // O_NONBLOCK: opening a FIFO that nobody writes to would wait here.
    const int descripteur = ::open(QFile::encodeName(chemin).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descripteur < 0) {
        if (erreur)
            *erreur = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    // Zero-initialised, so nothing uninitialised is read on the path where fstat fails.
    struct stat etat{};
    QString raison;
    // fstat on the opened descriptor checks the very file opened, not whatever the name holds
    // afterwards.
    if (::fstat(descripteur, &etat) != 0)
        raison = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(etat.st_mode))
        raison = QStringLiteral("pas un fichier ordinaire");
    if (raison.isEmpty()) {
        // Reads of a regular file never wait anyway; the flag goes so that
        // whoever takes the descriptor over sees an ordinary one.
        const int drapeaux = ::fcntl(descripteur, F_GETFL);
        // Clears only O_NONBLOCK, keeping the other status flags read just before.
        if (drapeaux < 0 || ::fcntl(descripteur, F_SETFL, drapeaux & ~O_NONBLOCK) != 0)
            raison = QString::fromLocal8Bit(std::strerror(errno));
    }
    // Every failure after the open closes the descriptor, so -1 never leaks one.
    if (!raison.isEmpty()) {
        ::close(descripteur);
        if (erreur)
            *erreur = raison;
        return -1;
    }
    return descripteur;
}
#endif

bool ouvrirFichierOrdinaire(QFile& fichier, const QString& chemin, QString* erreur)
{
    // Any file already open on the object is closed first, so it is left closed whenever this
    // fails.
    fichier.close();
#ifndef Q_OS_WIN
    const int descripteur = descripteurFichierOrdinaire(chemin, erreur);
    if (descripteur < 0)
        return false;
    // AutoCloseHandle hands the descriptor to QFile, which closes it on close(); on failure it is
    // not taken, so it is closed here.
    if (!fichier.open(descripteur, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (erreur)
            *erreur = fichier.errorString();
        ::close(descripteur);
        return false;
    }
    return true;
#else
    // No FIFO can take a file's name here.
    if (!QFileInfo(chemin).isFile()) {
        if (erreur)
            *erreur = QStringLiteral("pas un fichier ordinaire");
        return false;
    }
    fichier.setFileName(chemin);
    if (!fichier.open(QIODevice::ReadOnly)) {
        if (erreur)
            *erreur = fichier.errorString();
        return false;
    }
    return true;
#endif
}

bool ouvrirFichierOrdinaireNomme(QFile& fichier, QString* erreur)
{
    fichier.close();
    // The probe only checks that the name holds a regular file that opens without waiting; it is
    // closed when it goes out of scope, and `fichier` is then opened by name.
    QFile sonde;
    if (!ouvrirFichierOrdinaire(sonde, fichier.fileName(), erreur))
        return false;
    if (!fichier.open(QIODevice::ReadOnly)) {
        if (erreur)
            *erreur = fichier.errorString();
        return false;
    }
    return true;
}

bool copierFichierOrdinaire(const QString& source, const QString& cible, const std::function<void(QFile&)>& ouverte)
{
    QFile entree;
    if (!ouvrirFichierOrdinaire(entree, source))
        return false;
    // Called before any byte is read, so the callback sees the source at its start.
    if (ouverte)
        ouverte(entree);
    return copierFichierOuvert(entree, cible);
}

bool copierOctets(QFile& entree, QFile& sortie)
{
    for (;;) {
        // Reads by blocks of 1 MiB (1 << 20 = 1048576 bytes), so memory stays bounded whatever the
        // file's size.
        const QByteArray bloc = entree.read(qint64(1) << 20);
        // An empty block means the end of the file or a failed read; error() tells them apart.
        if (bloc.isEmpty())
            return entree.error() == QFileDevice::NoError && sortie.flush();
        if (sortie.write(bloc) != bloc.size())
            return false;
    }
}

bool copierFichierOuvert(QFile& entree, const QString& cible, bool synchroniser)
{
    QFile sortie(cible);
    // NewOnly makes the open fail when the target exists, so no file is ever replaced and the
    // removal below only meets a file made here.
    if (!sortie.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    bool reussi = copierOctets(entree, sortie);
    if (synchroniser)
        reussi = reussi && synchroniserFichier(sortie);
    sortie.close();
    // close() flushes again; a failure there shows only in error().
    reussi = reussi && sortie.error() == QFileDevice::NoError;
    // A failed copy removes its own partial file, so nothing incomplete is left under `cible`.
    if (!reussi)
        sortie.remove();
    return reussi;
}

bool lierFichier(QFile& fichier, const QString& cible)
{
#ifndef Q_OS_WIN
    // Through the open descriptor: the very file opened, whatever its name
    // holds now.
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(fichier.handle());
    // The handle check comes first, so linkat never sees the path built from -1.
    return fichier.handle() >= 0
           && ::linkat(AT_FDCWD, source.constData(), AT_FDCWD, QFile::encodeName(cible).constData(), AT_SYMLINK_FOLLOW)
                  == 0;
#else
    Q_UNUSED(fichier);
    Q_UNUSED(cible);
    return false;
#endif
}

bool renommerSansRemplacer(const QString& source, const QString& cible, QString* erreur)
{
#ifndef Q_OS_WIN
    const QByteArray de = QFile::encodeName(source);
    const QByteArray vers = QFile::encodeName(cible);
    int resultat = -1;
#ifdef RENAME_NOREPLACE
    // RENAME_NOREPLACE fails with EEXIST when the target exists; only EINVAL or ENOSYS (flag or
    // call not supported) fall through to the link below.
    resultat = ::renameat2(AT_FDCWD, de.constData(), AT_FDCWD, vers.constData(), RENAME_NOREPLACE);
    if (resultat != 0 && errno != EINVAL && errno != ENOSYS) {
        if (erreur)
            *erreur = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#endif
    // A file system without the flag: a link refuses a name taken as well,
    // then the old name goes.
    if (resultat != 0) {
        // link fails with EEXIST on a name already taken, the same guarantee obtained in two
        // steps.
        resultat = ::link(de.constData(), vers.constData());
        // When the old name cannot be removed, the new link is undone so that the file keeps a
        // single name, and errno is put back to the unlink's cause.
        if (resultat == 0 && ::unlink(de.constData()) != 0) {
            const int cause = errno;
            ::unlink(vers.constData());
            errno = cause;
            resultat = -1;
        }
    }
    if (resultat != 0 && erreur)
        *erreur = QString::fromLocal8Bit(std::strerror(errno));
    return resultat == 0;
#else
    // MoveFileEx without MOVEFILE_REPLACE_EXISTING refuses a name taken.
    const bool renomme = ::MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(source).utf16()),
                                       reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(cible).utf16()), 0);
    if (!renomme && erreur)
        *erreur = QStringLiteral("erreur systeme %1").arg(::GetLastError());
    return renomme;
#endif
}

int supprimerSauvegardesInterrompues(const QString& dossier, const QString& motifCible)
{
    // The pattern is grouped so that an alternation in `motifCible` applies whole; example:
    // "lettre\.xml" matches "lettre.xml.Ab12cD" but not "lettre.xml.Ab12c".
    const QRegularExpression forme(QStringLiteral("^(?:") + motifCible + QStringLiteral(")\\.[A-Za-z0-9]{6}$"));
    // 5 * 60 = 300 seconds before now, in UTC, the same clock as the files' dates compared below.
    const QDateTime limite = QDateTime::currentDateTimeUtc().addSecs(-AGE_MINIMUM_SAUVEGARDE_INTERROMPUE_S);
    int supprimes = 0;
    // The folder may hold ten thousand letters (the pickup folder can be the
    // save folder): names only, unsorted, and a file's details read only
    // for a name of the form.
    QDirIterator iterateur(dossier, QDir::Files | QDir::Hidden | QDir::System);
    while (iterateur.hasNext()) {
        iterateur.next();
        if (!forme.match(iterateur.fileName()).hasMatch())
            continue;
        const QFileInfo entree = iterateur.fileInfo();
        // Modified after the limit, i.e. less than five minutes ago: left alone.
        if (entree.lastModified().toUTC() > limite)
            continue;
        // Only the removals that succeed are traced and counted.
        if (QFile::remove(entree.absoluteFilePath())) {
            Trace::tracer(QStringLiteral("sauvegarde interrompue supprimee : ") + entree.absoluteFilePath());
            ++supprimes;
        }
    }
    return supprimes;
}
