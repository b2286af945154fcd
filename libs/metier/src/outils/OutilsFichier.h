#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>

class QFileDevice;
class QSaveFile;

// The program version written into stored records and exchanges.
extern const QString versionProgramme;

// MIME type of an extension without its dot, looked up exactly (case-sensitive);
// empty when the extension is unknown.
QString typeMime(const QString& extension);

// The path itself (made absolute) when nothing exists there, else the first free
// "<base>_<n>.pdf" beside it. Testing and creating are not atomic.
QString nomFichierPdfLibre(const QString& chemin);

// Removes the folder's content, recursively, and the folder itself when
// supprimerRacine is true. Read-only entries are removed; a ".svn" folder is
// kept; a symbolic link is removed as an entry and never followed. Returns the
// result of the last entry, or of the folder's own removal.
bool supprimerRepertoire(const QString& chemin, bool supprimerRacine);

QString tailleFichierLisible(const QFileInfo& info);

// The folder named `nom` inside `parent` (which must exist), for the program
// to write a letter into: a real folder already there under that name is
// taken as it is; otherwise a new folder is made, under `nom` or, when an
// entry that is no real folder holds that name (a file, a link even to a
// folder, even dangling), under the first free numbered name "0<nom>",
// "1<nom>", ..., as extracted files are named. A link is never taken: what
// is written there stays inside `parent`. Returns the folder's absolute
// path, empty when it could not be made; `cree` tells whether it was made
// here.
QString creerSousDossierReel(const QString& parent, const QString& nom, bool* cree = nullptr);

// What a commit did (validerSauvegarde): nothing (the file under the name
// is as it was), or the new file renamed into place, and then either on the
// disk with its name, or not confirmed by the disk (the folder's sync
// refused, with the system's reason): the new file holds the name all the
// same, and its writer owns it from the rename on.
struct ValidationSauvegarde
{
    enum Issue { NonEcrite, Durable, NonConfirmee };
    Issue issue = NonEcrite;
    // The system's words for what failed (NonEcrite, NonConfirmee).
    QString raison;

    bool ecrite() const { return issue != NonEcrite; }
    bool durable() const { return issue == Durable; }
};

// Flushes what the file still buffers, syncs its bytes to the disk, renames it
// over its target and syncs the folder that holds the name: once it says
// Durable, a power cut leaves the new file whole under its name, never the
// old name pointing at nothing or at a short file. A failure before the
// rename leaves the target as it was (NonEcrite); a refusal of the folder's
// sync after it leaves the new file in place, not yet known durable
// (NonConfirmee). QSaveFile::commit alone misses a failure of the last
// buffered write (a full disk at the very end), ignores its own sync's
// failure, and syncs no folder. Every writer that something irreversible
// follows commits through here; a store through ValidationMagasin.
ValidationSauvegarde validerSauvegarde(QSaveFile& fichier);

// The bytes of the open file `fichier` on the disk (flushed first); false when
// the system refused.
bool synchroniserFichier(QFileDevice& fichier);
// The same for the file at `chemin`, written by someone else (QSettings):
// opened for the sync only.
bool synchroniserFichier(const QString& chemin);
// The folder's entries (names made, renamed, removed in it) on the disk; false
// when the system refused, with its reason in `raison` when given. A file
// system that cannot sync a folder at all (EINVAL, ENOTSUP: some network and
// memory file systems) keeps its names as it can: that counts as synced, as
// databases take it, or nothing could ever be written there.
bool synchroniserDossier(const QString& dossier, QString* raison = nullptr);
// Removes the file (or link) at `chemin` and syncs its folder: once this
// returns true, a power cut cannot bring it back. A name already absent
// counts as removed (its folder synced all the same: a removal not yet on the
// disk may be why). False, with the system's reason in `raison` when given,
// when the name stays or the folder's sync was refused. For a removal that
// stands for the user's act (a store emptied, letters deleted) or that
// something irreversible follows.
bool supprimerDurablement(const QString& chemin, QString* raison = nullptr);
// The same for many files: each removed, then each folder synced once. False
// when one of them stays or a folder's sync was refused.
bool supprimerDurablement(const QStringList& chemins, QString* raison = nullptr);

// What a removal did, as ValidationSauvegarde says what a write did: every
// name gone and its folder synced (Retire); every name gone, a folder's sync
// refused (NonConfirme: gone now, a power cut may bring one back); a name
// the system refused to remove (Refuse: those in `restants`, still there).
// `raison` holds the system's words for the last failure.
struct ValidationRetrait
{
    enum Issue { Retire, NonConfirme, Refuse };
    Issue issue = Retire;
    QString raison;
    // The system's answer (errno) to the last refusal, 0 when unknown: what
    // the words say of the folder (a file system that turned read-only after
    // an error still reads "rw" everywhere but there).
    int erreur = 0;
    QStringList restants;
    // The folders whose sync was refused.
    QStringList nonSynchronises;

    bool retire() const { return issue != Refuse; }
    bool durable() const { return issue == Retire; }
};
// supprimerDurablement with its outcome.
ValidationRetrait retirerDurablement(const QStringList& chemins);
// Removes the name `chemin` (a file or a link, never a folder); true when it
// is gone or was already, otherwise the system's words in `raison` and its
// errno in `erreur`. Nothing synced: the caller syncs the folder.
bool retirerNom(const QString& chemin, QString* raison = nullptr, int* erreur = nullptr);
// Whether a removal refused with `erreur` says that no removal in the same
// folder can succeed now (the file system read-only, the folder without
// write rights), rather than something of that one file (immutable, another
// account's under the sticky bit).
bool refusTientAuDossier(int erreur);
// The file at `chemin` and its name on the disk: the file, then its folder.
bool rendreDurable(const QString& chemin);
// Makes the folder `chemin` with whatever is missing above it, each new
// folder's name on the disk (its parent synced): a file then written there
// durably (validerSauvegarde) is found after a power cut with the folders
// that lead to it. True when the folder is there, and on the disk when made
// here; a folder already there is taken as it is, at the cost of one look.
bool creerDossierDurable(const QString& chemin);

class QFile;

// Opens a file for reading without ever waiting, and only when it is a regular
// file: a FIFO or a device put in a file's place would hold the reader for
// ever or never end. False otherwise (the file is then left closed), with the
// reason in `erreur` when given.
bool ouvrirFichierOrdinaire(QFile& fichier, const QString& chemin, QString* erreur = nullptr);

// The same for a file object that keeps its name (set beforehand): what is
// read from it later opens it again by that name. Opened by name once
// ouvrirFichierOrdinaire found a regular file there without waiting.
bool ouvrirFichierOrdinaireNomme(QFile& fichier, QString* erreur = nullptr);

#ifndef Q_OS_WIN
// The same as a descriptor of the system's own, which the caller closes; -1
// with the reason in `erreur` when given.
int descripteurFichierOrdinaire(const QString& chemin, QString* erreur = nullptr);
#endif

// Copies a regular file, opened as ouvrirFichierOrdinaire opens it, to a new
// file (an existing target is never replaced); false when nothing was
// copied, and then no part of a copy is left. `ouverte`, when given, is called with the source
// once it is open and before a byte of it is read: the file copied is that
// one, whatever its name holds later.
bool copierFichierOrdinaire(const QString& source, const QString& cible,
                            const std::function<void(QFile& source)>& ouverte = {});
// The bytes of `source`, read from where it stands, written into `copie`
// (open for writing) and flushed; false when a read or a write failed.
bool copierOctets(QFile& source, QFile& copie);
// The same as copierFichierOrdinaire from a source the caller opened (read from where it stands); with
// `synchroniser`, the copy's bytes are synced to the disk before it counts as
// made, for a copy that a removal of its original follows (its name in the
// folder is the caller's to sync, once for many copies: synchroniserDossier).
// Many copies made durable at once go through CopiesDurables.
bool copierFichierOuvert(QFile& source, const QString& cible, bool synchroniser = false);
// Gives the open file `fichier` the new name `cible` too (a hard link: no
// byte copied, the file's other names left as they are); false where the
// system refuses it (another file system, a file system without links, a
// name already taken), and always where links are not made (Windows). The
// new name's folder is the caller's to sync.
bool lierFichier(QFile& fichier, const QString& cible);
// Renames `source` to `cible` only while no file bears that name: false when
// one does, or appears meanwhile (another thread or program put its own
// there first, which stays as it is), and when the system refuses; the
// reason in `erreur` when given. Never copies: QFile::rename, when it meets a
// name taken after its own look, truncates that file and copies the source
// over it.
bool renommerSansRemplacer(const QString& source, const QString& cible, QString* erreur = nullptr);

// Removes what a save written aside (QSaveFile, as validerSauvegarde commits
// it) leaves when the program is killed before the rename: complete or partial
// copies named after their target, a dot and six letters or digits. In
// `dossier`, every file whose name is a name matching `motifCible` (a regular
// expression matched whole) followed by such a suffix goes, unless it was
// written in the last few minutes: another program sharing the folder may be
// saving it right now. Each removal is traced; returns how many went.
int supprimerSauvegardesInterrompues(const QString& dossier, const QString& motifCible);
