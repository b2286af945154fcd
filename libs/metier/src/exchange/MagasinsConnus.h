#pragma once

#include "exchange/EmpreinteMagasin.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ExceptionsQuorvane;
class FichierTenu;
class NonConfirmes;
struct ValidationSauvegarde;

// What a session knows of the local stores since its login, by absolute
// path: the state each file was in when the session read it whole, wrote
// it, found it absent or set it aside (the only state a save or a
// clean-up may write over, replace or delete), the bytes it read or last
// saved there, the stores it could not read, the versions of its own it
// kept beside another program's store, and the files it set aside or had
// to leave in place for the screens to tell.
//
// Any thread: a mass sending's thread and the saves behind the actions
// read and write these marks while the lists' thread does; one lock.
class MagasinsConnus
{
public:
    // A store another program changed since this session read or wrote it,
    // and the file beside it where this session's version was saved instead.
    struct VersionGardee {
        QString magasin;
        QString version;
    };

    // True only for a store that is still as this session read it whole,
    // wrote it, found it absent or left it by setting it aside: every save
    // and every clean-up (removal, replacement, move of the save folder)
    // asks first, and leaves alone a store it never read, read only in part,
    // or that another program changed since. Traces the refusal.
    bool peutEcrire(const QString& chemin) const;
    // The same question, untraced.
    bool estConnu(const QString& chemin) const;
    // The state in which the session read or wrote the file at `chemin`,
    // if it did (a folder's, an absent one's or an unknown one's: none).
    std::optional<EmpreinteMagasin> empreinteFichier(const QString& chemin) const;
    // The session knows the store at `chemin` as it stands now (read whole,
    // written, found absent, set aside), or as `empreinte` took it: only
    // that state of the file may be written over, replaced or deleted.
    void marquer(const QString& chemin);
    void marquer(const QString& chemin, const EmpreinteMagasin& empreinte);
    // marquer for many files at once, by their absolute paths.
    void marquerFichiers(QHash<QString, EmpreinteMagasin> fichiers);
    // The session knew the file at `chemin` as `avant`; a name given to that
    // file or taken from it since (a hard link) moved its change time alone:
    // the session knows it as it stands.
    void garderMarqueApresLien(const QString& chemin, const EmpreinteMagasin& avant);
    // Another program's file, or its removal, at `chemin` since this session
    // read or wrote it.
    bool estChangeParUnAutre(const QString& chemin) const;

    // The store at `chemin`, there, could not be read by a load.
    void marquerIllisible(const QString& chemin);
    bool estIllisible(const QString& chemin) const;
    // Those stores, by absolute path.
    QStringList illisibles() const;
    // Sets a store that could not be read aside as "<name>.endommage" (then a
    // number), listed once in fichiersMisDeCote; the new name, or empty
    // when it stays in place, and then no save of this session writes over it.
    QString mettreDeCote(const QString& chemin, const QString& contexte);
    // A received letter or the pickup folder that cannot be read: named once
    // in fichiersNonMisDeCote, and no save or move of this session
    // writes over it or deletes it.
    void laisserIllisibleEnPlace(const QString& chemin, const QString& contexte);
    // Whether the entry at `chemin` is one of those left in place.
    bool estLaisseEnPlace(const QString& chemin) const;
    // The stores that could be neither read whole nor set aside since the
    // last login: they stay as they are, and this session's changes to them
    // are not saved.
    QStringList fichiersNonMisDeCote() const;
    // The files set aside under a name of their own since the last login
    // (oublierMisDeCote), with those a caller set aside itself.
    QStringList fichiersMisDeCote() const;
    void ajouterMisDeCote(const QStringList& fichiers);
    void oublierMisDeCote();

    // What the session holds of the store at `chemin` is the whole file `lu`
    // it has just read there.
    void retenirLecture(const QString& chemin, std::shared_ptr<FichierTenu> lu);
    // ... or the bytes of this digest (SHA-256), which it saved; none (empty):
    // nothing known, any save writes.
    void retenirEcriture(const QString& chemin, const QByteArray& condensat);
    // The digest of what the session read at `chemin` or last saved for it;
    // empty when unknown.
    QByteArray condensatConnu(const QString& chemin) const;
    // Whether the store at `chemin` holds now exactly the bytes whose digest
    // is `condensat`: the session then knows it as it stands.
    bool adopterSiIdentique(const QString& chemin, const QByteArray& condensat);

    // Where this session's version of the store at `chemin` is to be saved:
    // the store itself while it is as the session knows it (a merge knows it
    // as the file it read); beside it, when another program changed it
    // meanwhile and no merge could read it (that file stays theirs, see
    // versionsGardees); empty when neither may be written (a store not
    // read whole).
    QString cibleSauvegarde(const QString& chemin) const;
    // After a save of the store at `chemin` into `cible` (cibleSauvegarde),
    // written as `ecrit`. True when `cible` is a version kept beside the
    // store that is new, for the caller to note (Session::noterVersionGardee).
    bool noterSauvegarde(const QString& chemin, const QString& cible, const EmpreinteMagasin& ecrit);
    // The file beside the store at `chemin` holding this session's version;
    // empty when none.
    QString versionACote(const QString& chemin) const;
    // The versions kept beside a changed store since the last login, with
    // those read from the save folder's note (lireVersionsNotees).
    QList<VersionGardee> versionsGardees() const;
    void ajouterVersionGardee(const QString& magasin, const QString& version);
    // This session's version beside the store at `chemin`, `version`, went.
    void oublierVersionGardee(const QString& chemin, const QString& version);
    // Adds the versions noted in the save folder `dossier` by earlier
    // sessions, of any of the programs sharing it, to versionsGardees, and
    // removes the note.
    void lireVersionsNotees(const QString& dossier);
    // Appends `version`, kept instead of `magasin`, to the note of the save
    // folder `dossier`, for the next login to tell.
    static void noterDansLaNote(const QString& dossier, const QString& magasin, const QString& version);
    // The note of the versions kept follows the stores from `ancien` to
    // `nouveau`.
    static void reporterNote(const QString& ancien, const QString& nouveau);

    // What the disk said of the store at `chemin` that this session has just
    // renamed into place (ValidationMagasin), the file already noted as its
    // own: a write the disk confirmed lets the next refusal in its folder be
    // told again; one it did not is traced. Nothing is thrown: the commit's
    // outcome goes back to its caller (NonConfirmes), never as another
    // program's change.
    void noterValidation(const QString& chemin, const ValidationSauvegarde& validation);
    // What the user is told of `nonConfirmes`, by whoever called the writing
    // once its act is done (a save, a mass sending, a move):
    // SAUVEGARDE_NON_CONFIRMEE naming each file with the system's reason, for
    // the folders not told yet; a folder is told again only after a write
    // there the disk confirmed. Null when there is nothing to tell. From any
    // thread.
    std::unique_ptr<ExceptionsQuorvane> avisNonConfirmes(const NonConfirmes& nonConfirmes);

    // Another program moved the save folder from `ancien` to `nouveau`: the
    // marks of the files under `ancien` are taken out and returned (the
    // caller weighs each against the file now there), the versions beside
    // them forgotten, and what could not be read there, with what was read
    // or written there, follows to `nouveau`.
    QHash<QString, EmpreinteMagasin> emporter(const QString& ancien, const QString& nouveau);
    // A new login or a logout: no store is known read any more (the files
    // set aside stay listed until oublierMisDeCote).
    void oublier();

private:
    mutable QMutex m_verrou;
    // Stores whose last load failed, by absolute path.
    QSet<QString> m_illisibles;
    // Stores read whole, written, found absent or set aside since the last
    // login, by absolute path, with what the file was then: the only ones a
    // save or a clean-up may touch, and only while they are still that file.
    QHash<QString, EmpreinteMagasin> m_connus;
    // What the session read of each store (the file it read, held) or last
    // saved for it (the digest of those bytes), by absolute path: a save
    // compares the bytes it would write with these. A file read is digested
    // at the first save that asks (condensatConnu, const), hence mutable.
    struct Lecture {
        std::shared_ptr<FichierTenu> fichier;
        QByteArray condensat;
    };
    mutable QHash<QString, Lecture> m_lectures;
    // Store -> the file beside it holding this session's version.
    QHash<QString, QString> m_versionsACote;
    QList<VersionGardee> m_versionsGardees;
    QStringList m_fichiersMisDeCote;
    QStringList m_fichiersNonMisDeCote;
    // The folders where the disk did not confirm the last store written,
    // told to the user.
    QSet<QString> m_nonConfirmesDits;
};
