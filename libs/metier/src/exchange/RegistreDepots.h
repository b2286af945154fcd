#pragma once

#include "model/IdentiteLettre.h"
#include "outils/DossierEtabli.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ExceptionsQuorvane;
struct sqlite3;

// What each deposit may have done, kept for the letter itself (by its
// identity, see IdentiteLettre) in one place per user that no move of the
// save folder changes: the user's settings folder, shared by Trel, Zomek,
// the automation and the pickup assistant. An embedded transactional
// database (SQLite) holds it: its commit, its sync, its locking between
// processes and its index are what the record relies on.
//
// - "May be at the operator" is committed and synced to the disk before the
//   frame's last byte leaves, so that a kill or a power cut at any instant
//   leaves it known; the outcome is committed as soon as the reply is read,
//   "not deposited" as soon as the frame's last bytes could not be written,
//   neither synced on its own: a power cut that loses one leaves the letter
//   "may be at the operator", the safe side, and the next synced commit
//   carries it to the disk. At most one synced write per letter.
// - Programs wait for each other through the database's own locks, for a
//   bounded time, and never once a stop is asked: a record that cannot be
//   committed throws, and the deposit stops before its last byte.
// - A letter is found by the index of its identity, never by reading the
//   whole record. Records are kept for good (the automation's letter aside,
//   which its caller retires once it has the answer): no clock and no count
//   tells when no store lists a letter any more (a save folder restored, a
//   letter in doubt the user leaves for years), and a year of 1,000 letters
//   a day is 15 to 26 MB.
// - The record trusts nothing it can check. Not the wall clock: nothing it
//   decides hangs on it (its time, maintenantMs, only dates the records and
//   the damages). Not that the file it holds is still the one at its name:
//   before each operation, and inside each transaction that records "may be
//   at the operator", it checks that it is. Not what it does not understand:
//   a state it does not know reads as "may be at the operator", a layout
//   that is not its own as damage.
// - A database found damaged (not a database, cut, emptied, a page that does
//   not read, another layout), removed or replaced by another file while a
//   program held it, or missing when the user's settings say one was made,
//   is not written again: a new one, the next generation ("depots-2.sqlite",
//   "depots-3.sqlite", ...), takes its place with what could still be read
//   (from the damaged file, or from what the program held), and notes the
//   damage. A new letter carries the generation it was made in
//   (IdentiteLettre::nouvelle): one made before the damage that the new
//   generation knows nothing of may be one of the lost records, and reads as
//   "may be at the operator" (so does a letter of an earlier release or
//   build, which carries no generation); one made since is known for what it
//   is. The automation's letter, known by its input, carries no generation
//   either, but is what the caller gives now: the new generation's word on
//   it stands, "may be at the operator" when it holds it so, a new letter
//   when it knows nothing of it (a record of it that the damage lost cannot
//   be told from none: an input answered 5007, the record lost, then the
//   same input given again, is deposited again). The rows of a mass sending
//   answer to their sending's own file, which says which row may have left
//   (see Batch). Generations are never renamed or removed while in use (a
//   process may still have one open); each process follows the newest before
//   each operation and, after a commit, makes sure that its record did not
//   land in a generation set aside meanwhile.
// - What the user did to a letter to send is part of its fate, kept here in
//   the same kind of commit as a deposit's, synced before the act counts:
//   deleted (SUPPRIMEE), or replaced by a later version (REMPLACEE, with
//   the table `versions`, earlier identity to later identity). A correction
//   is noted provisional first, before its later version is on any disk,
//   and stands once a store holds that version: a stop in between leaves
//   the earlier version the one to send (see noterVersionsProvisoires),
//   never none and never two. Every gate
//   refuses such a letter, with or without the user's word, and a load
//   never lists it to send: a file that still holds it (a removal the disk
//   refused then remedied, a copy put back, another program's list read
//   before) never undoes the act, and nothing of it hangs on a file's
//   fingerprint. A later version knows its earlier ones from here, in every
//   program and after a restart. A version corrected apart by two programs
//   has two later versions: the first is keyed by the earlier identity's
//   16 bytes, each further one by those bytes and its rank (one byte, 1 to
//   254), so that one range of the key finds them all; each of them goes
//   only on the user's word.
// - The journal an earlier release kept in the save folder ("depots.journal",
//   records keyed by the letter's content, see JournalDepots) is taken over
//   once: its records are imported and the file renamed. A letter of a store
//   of that release is then looked up by its content as well.
//
// - A database is not opened where SQLite would stop the process: on a file
//   system of blocks smaller than a memory page without the room its shared
//   memory takes (see ConnexionSqlite), an operation fails as on a full disk.
//   Closed by every program at its end (fermer), it leaves no shared memory
//   for the next one to make again.
//
// Thread-safe; every call may block up to DELAI_VERROU_MS, generationEnVigueur
// aside: never on the interface thread. The user's acts on letters reach it
// through ActesSurLettres, which the screens run on a worker behind
// "Opération en cours".
class RegistreDepots
{
public:
    enum Etat : int {
        // No record of the letter.
        AUCUN = 0,
        // Its whole frame but the last bytes was handed to the connection and
        // its reply not read: the operator may hold it.
        REMIS = 1,
        // The operator answered that it holds it.
        DEPOSE = 2,
        // The operator answered with a refusal, or the frame's last bytes
        // never left: the operator does not hold it.
        NON_DEPOSE = 3,
        // The user deleted it before any deposit: no program sends it,
        // whatever file still holds it.
        SUPPRIMEE = 4,
        // A later version took its place (the user corrected it) before any
        // deposit: the later one is the letter to send, this one never goes.
        REMPLACEE = 5,
    };

    struct Constat
    {
        Etat etat = AUCUN;
        // The operator's number of a deposited letter, 0 when unknown.
        qint64 numero = 0;
        // REMIS for want of a record: the record was found damaged after
        // the letter was made.
        bool parAvarie = false;
        // REMIS for a record this release does not understand.
        bool etatInconnu = false;
        // REMIS for want of a record that could be read at all (set by the
        // callers of a look-up that failed).
        bool illisible = false;
        // A later version took its place after the operator may have got it
        // (REMIS, DEPOSE): never sent again either.
        bool remplacee = false;
        // The user deleted it after the operator may have got it (REMIS,
        // kept for the versions after it): never sent again either.
        bool supprimee = false;
        // The versions the letter replaced, from the record, the nearest
        // first: after a restart, or in a program that read the letter
        // corrected, they are known as in the program that corrected it.
        QList<IdentiteLettre> anterieures = {};
        // One of those versions was corrected apart by another program too
        // (two later versions of it), or deleted there (anterieureSupprimee):
        // each goes only on the user's word.
        bool corrigeeAilleurs = false;
        // One of those versions the user deleted: the deletion and this
        // correction, made apart on one letter, disagree.
        bool anterieureSupprimee = false;
        // Replaced by later versions whose notes are all provisional (see
        // noterVersionsProvisoires): refused by every gate as replaced, but
        // kept by the stores, which may not hold a later version yet.
        bool remplacementProvisoire = false;
        // Those later versions.
        QList<IdentiteLettre> suivantesProvisoires = {};
        // The later version of a provisional note: a store that holds it
        // lets the note stand (confirmerVersions).
        bool versionProvisoire = false;
        // A correction of it was given up, its later version in no store
        // (abandonnerVersions), and none stands since: it is the letter to
        // send, as it was before that correction.
        bool correctionAbandonnee = false;
    };

    // The user deleted the letter or replaced it: no gate lets it go, with
    // or without the user's word, and no load lists it to send.
    static bool estEcartee(const Constat& constat)
    {
        return constat.etat == SUPPRIMEE || constat.etat == REMPLACEE || constat.remplacee || constat.supprimee;
    }

    // What made a generation give way to the next.
    enum class NatureAvarie {
        // Not a database, cut, emptied, a page that does not read, a layout
        // that is not this release's.
        Endommagee,
        // Removed while a program held it.
        Disparue,
        // Another file at its name while a program held it.
        Remplacee,
        // Missing when the user's settings say it was made.
        Manquante,
    };

    // Told to the user once: the generation set aside or lost, and why.
    struct AvisAvarie
    {
        NatureAvarie nature = NatureAvarie::Endommagee;
        QString chemin;
    };

    // How to find a letter of a store of an earlier release among the
    // records of the journal taken over: the cheap part of its content key,
    // and the whole key, computed only when a record has that part.
    struct CleAncienne
    {
        quint64 prefixe = 0;
        std::function<QByteArray()> empreinte;
    };

    // A received letter's fate, kept where every program of the user reads
    // it (Trel, the pickup assistant, the automation, any later session):
    // the pickup asks the operator again only for a letter whose
    // acknowledgement is not known confirmed, and a letter the user deleted
    // or extracted is never listed again. A fate belongs to one letter, not
    // to a number: an operator may give a number again (one started anew
    // without what it gave before, as the sandbox was), so a letter is
    // known by the operator that handed it out, the account it was handed
    // to, its number and its digest together (LettreRecue), and another
    // letter under the same number is a letter of its own.
    enum AccuseRecue : int {
        // Not acknowledged, or its acknowledgement could not be sent.
        ACCUSE_AUCUN = 0,
        // The acknowledgement left; the protocol answers nothing to it.
        ACCUSE_ENVOYE = 1,
        // The operator's list shows the letter past its pickup.
        ACCUSE_CONFIRME = 2,
    };
    enum SortRecue : int {
        // Nothing known of where the letter went.
        RECUE_INCONNUE = 0,
        // Picked up, whole on the disk.
        RECUE_RELEVEE = 1,
        // Deleted by the user (or not kept at the session's end).
        RECUE_SUPPRIMEE = 2,
        // Extracted by the pickup assistant.
        RECUE_EXTRAITE = 3,
        // Read only, never noted: a value this release does not know (a
        // later release's fate, a field another writer damaged). What is
        // not understood keeps the user's data: the letter stays listed, its
        // file kept, and a pickup takes it as a letter to write and list,
        // never as one to acknowledge unseen.
        RECUE_NON_COMPRISE = -1,
    };
    // One received letter as the record knows it.
    struct LettreRecue
    {
        // The operator's front-end servers, as the settings name them.
        QString operateur;
        // The account's login; empty for a guest.
        QString compte;
        qint64 numero = 0;
        // What the letter is (EmpreinteLettreRecue); empty in a record of
        // the format before, which knew the number alone.
        QByteArray empreinte;
        // The same letter: all four alike, none unknown. A record that knew
        // the number alone is never taken for a letter: what it says cannot
        // be checked.
        bool estMeme(const LettreRecue& autre) const
        {
            return numero == autre.numero && !empreinte.isEmpty() && empreinte == autre.empreinte
                   && operateur == autre.operateur && compte == autre.compte;
        }
        // Handed out by the same operator to the same account under the
        // same number, whatever letter it is.
        bool memeNumero(const LettreRecue& autre) const
        {
            return numero == autre.numero && !empreinte.isEmpty() && operateur == autre.operateur
                   && compte == autre.compte;
        }
    };
    struct Recue
    {
        LettreRecue lettre;
        AccuseRecue accuse = ACCUSE_AUCUN;
        SortRecue sort = RECUE_INCONNUE;
        // The letter left the list for good: deleted or extracted.
        bool estPartie() const { return sort == RECUE_SUPPRIMEE || sort == RECUE_EXTRAITE; }
    };
    // Notes of each of `lettres` that its acknowledgement reached at least
    // `accuse`, and, unless `sort` is RECUE_INCONNUE, its fate: a letter that
    // left the list (deleted, extracted) stays so whatever is noted after,
    // and a fate this release does not understand is kept but for the
    // user's act (deleted, extracted). One transaction; `synchrone`: on the
    // disk before this returns (what the user did). Throws FICHIER_ECRIRE as
    // noter() does.
    void noterRecues(const QList<LettreRecue>& lettres, AccuseRecue accuse, SortRecue sort, bool synchrone);
    // Every letter the record holds under each of `numeros`, whatever its
    // operator, account or digest (those a record of the format before
    // noted by their number alone too), in one read. Throws FICHIER_LIRE
    // when the record cannot be read.
    QHash<qint64, QList<Recue>> recuesDe(const QList<qint64>& numeros);

    static const QString NOM;
    // The longest wait for another program's transaction.
    static constexpr int DELAI_VERROU_MS = 5000;
    // SQLite's result code behind a failure this class threw (FICHIER_ECRIRE,
    // FICHIER_LIRE), for the words of what it refused; 0 for any other.
    static int codeSqlite(const ExceptionsQuorvane& erreur);
    // The record's clock: the system's, moved by what a test set.
    static qint64 maintenantMs();
    static void decalerHorloge(qint64 decalageMs);

    // The record of `dossier` for this process, shared by its sessions. Every
    // record made so is closed (fermer) when the process ends by exit() or
    // by returning from main, whoever still holds it then.
    static std::shared_ptr<RegistreDepots> pour(const QString& dossier);

    explicit RegistreDepots(const QString& dossier);
    ~RegistreDepots();
    RegistreDepots(const RegistreDepots&) = delete;
    RegistreDepots& operator=(const RegistreDepots&) = delete;

    QString dossier() const { return m_dossier; }
    // The folder as the program established it (the settings folder taken
    // at the start): a record first opened after its disk went finds the
    // empty mount point, which is not that folder. Ignored once taken.
    void etablirDossier(const DossierEtabli& dossier);
    // The database in use now.
    QString cheminCourant();
    // The generation a letter made now carries: the newest this process knows
    // of, from the files' names alone (no database is opened).
    int generationEnVigueur();
    // The user's settings say generation `generation` was made: missing, it
    // is a damage (a record removed while no program held it).
    void exigerGeneration(int generation);
    // Told of each generation this object makes, once it bears its name and
    // before anything is recorded in it: a program that keeps the user's
    // settings notes it there, so that a record made by a session that then
    // ends badly is known missing afterwards.
    void temoignerCreationsPar(void (*temoin)(int generation));

    static bool peutEtreChezOperateur(Etat etat) { return etat == REMIS || etat == DEPOSE; }

    // Commits one record; REMIS reaches the disk before this returns. Throws
    // FICHIER_ECRIRE when it cannot be committed (another program holds the
    // database past the wait, a stop, a full disk, a folder not writable).
    void noter(const IdentiteLettre& identite, Etat etat, qint64 numero = 0);
    // REMIS, recorded as noter() does, only if the record lets the letter go
    // (not deposited; not possibly deposited unless `confirme`), in one
    // transaction: two programs sending the same letter at once do not both
    // pass. `avant` receives what the record said; false when it refused
    // (always for a letter estEcartee). Unless `confirme`, it refuses too
    // when one of `anterieures` (the identities the letter had before the
    // user changed it), or of those the record knows, may be at the
    // operator, said in `anterieure`, or when one of them was corrected
    // apart by another program (avant.corrigeeAilleurs).
    bool noterRemise(const IdentiteLettre& identite, bool confirme, Constat& avant,
                     const QList<IdentiteLettre>& anterieures = {}, Constat* anterieure = nullptr);
    // What the record says of each letter, in one read; `anciennes(i)` gives
    // the content key of letter i when it comes from an earlier release's
    // store (null: none). Throws FICHIER_LIRE when the record cannot be read.
    QList<Constat> etatsDe(const QList<IdentiteLettre>& identites,
                           const std::function<std::optional<CleAncienne>(qsizetype)>& anciennes = {});
    Constat etatDe(const IdentiteLettre& identite, const std::optional<CleAncienne>& ancienne = std::nullopt);
    // Forgets a letter: its caller holds the outcome from now on.
    void retirer(const IdentiteLettre& identite);
    // The user deleted these letters: SUPPRIMEE, in one transaction synced
    // before this returns (the deletion counts from then on), but for a
    // letter the operator holds (DEPOSE), whose number stays, and one it may
    // hold (REMIS), which stays so for its later versions' sake and reads
    // as supprimee. Throws FICHIER_ECRIRE as noter() does.
    void noterSuppressions(const QList<IdentiteLettre>& identites);
    // The user changed letter `ancienne` into `nouvelle` (another identity):
    // the later version is noted in `versions`, and `ancienne` becomes
    // REMPLACEE unless the operator may hold it already (its state stays
    // and it reads as remplacee). Synced before this returns. False when
    // another program made a later version of `ancienne` apart (both are
    // kept, each in doubt). Throws FICHIER_ECRIRE as noter() does.
    bool noterVersion(const IdentiteLettre& ancienne, const IdentiteLettre& nouvelle);
    // A correction is made before its later version is on any disk: each of
    // `corrections` (earlier identity, later identity) is noted provisional,
    // all in one transaction synced before this returns. While provisional,
    // every gate refuses the earlier version as replaced and the later one
    // goes as after noterVersion; no store leaves the earlier version out.
    // The note stands once a store on the disk holds the later version
    // (confirmerVersions), or once the later version may leave (noterRemise)
    // or is deleted (noterSuppressions); a start that finds the later version
    // in no store gives it up (abandonnerVersions). Throws FICHIER_ECRIRE as
    // noter() does: then nothing is noted.
    void noterVersionsProvisoires(const QList<std::pair<IdentiteLettre, IdentiteLettre>>& corrections);
    // A store on the disk holds each of `nouvelles`: the notes of which they
    // are the later versions stand, and those of the versions before them,
    // one given up meanwhile noted again. One transaction, synced. Throws
    // FICHIER_ECRIRE as noter() does.
    void confirmerVersions(const QList<IdentiteLettre>& nouvelles);
    // `confirmer` as confirmerVersions, then the provisional notes of
    // `abandonner` (earlier, later identity) given up: the later version
    // reached no store, the earlier one is the letter to send again. One
    // transaction, synced. Throws FICHIER_ECRIRE as noter() does.
    void resoudreVersions(const QList<IdentiteLettre>& confirmer,
                          const QList<std::pair<IdentiteLettre, IdentiteLettre>>& abandonner);
    // Takes the earlier release's journal at `chemin` over, once: true when
    // it was there and is now imported (renamed with ".repris").
    bool reprendreJournal(const QString& chemin);
    // The generations set aside or lost by this process since the last
    // call, for the screens to tell the user once.
    QList<AvisAvarie> prendreAvaries();
    // Closes the connections no operation is using. Once the last program
    // has closed its own, SQLite folds the write-ahead log into the database
    // and removes it and the shared memory: a later start, on a disk that may
    // be full by then, has neither to make again. An operation after this
    // opens a connection again. Never throws.
    void fermer() noexcept;

private:
    class ConnexionSqlite;

    // What the record holds of `identite` in its depots and versions, in
    // the transaction open on `connexion` (the damages aside).
    static Constat constater(ConnexionSqlite& connexion, const IdentiteLettre& identite);
    static void completerVersions(ConnexionSqlite& connexion, const IdentiteLettre& identite, Constat& constat);
    // A note of `versions`: it stands, it waits for a store to hold its
    // later version, or it was given up. A value this release does not know
    // stands (the safe side: the earlier version does not go).
    enum StatutVersion : int {
        VERSION_TENUE = 0,
        VERSION_PROVISOIRE = 1,
        VERSION_ABANDONNEE = 2,
    };
    // `nouvelle` noted as a later version of `ancienne` (itself: deleted
    // after it may have left), in the transaction open on `connexion`, with
    // `statut` (a note given up, or provisional, is raised to it; never
    // lowered): true when another later version was there already.
    static bool ajouterVersion(ConnexionSqlite& connexion, const IdentiteLettre& ancienne,
                               const IdentiteLettre& nouvelle, StatutVersion statut = VERSION_TENUE);
    // The notes of which `nouvelle` is the later version, and those of the
    // versions before it, made to stand, in the transaction open on
    // `connexion`.
    static void tenirVersions(ConnexionSqlite& connexion, const IdentiteLettre& nouvelle);

    // What still reads of the received letters' fates of `source` (a
    // damaged generation, of this format or the one before) into `cible`,
    // a generation being made, in the transactions open on both.
    static void recopierRecues(ConnexionSqlite& source, ConnexionSqlite& cible);

    QString cheminGeneration(int generation) const;
    int generationLaPlusRecente();
    // A connection to the newest generation, made when none is idle; a
    // generation gone or replaced meanwhile gives way to the next.
    std::unique_ptr<ConnexionSqlite> prendre();
    void rendre(std::unique_ptr<ConnexionSqlite> connexion);
    // Runs `operation` on the newest generation; a damaged one is replaced
    // and the operation run again on its successor. For a write, the
    // operation is run again too when a newer generation appeared meanwhile.
    void executer(bool ecriture, const QString& contexte, const std::function<void(ConnexionSqlite&)>& operation);
    // Makes generation `generation` (absent) from what `source` still reads
    // (the damaged database, or what a program held of one gone), noting the
    // damage unless `nature` is empty (a first record): `perdue` the
    // generation set aside or lost. Of a source not `fiable` (a file put in
    // place of the record by someone else), "not deposited" is not carried.
    // Another process may make it first: then that one is used.
    void creerGeneration(int generation, ConnexionSqlite* source, std::optional<NatureAvarie> nature,
                         const QString& perdue = QString(), bool fiable = true);

    // The folder as first seen, or made at the first record: gone since (its
    // disk unmounted), nothing is opened or made there, and every operation
    // fails naming it, until it is back. Throws ErreurSqlite then.
    void exigerDossier();
    bool dossierPerdu();

    const QString m_dossier;
    QMutex m_verrou;
    DossierEtabli m_dossierEtabli;
    int m_generation = 0;
    // The highest generation this object opened, and the one the settings
    // say was made: one of them missing is a damage.
    int m_generationOuverte = 0;
    int m_generationExigee = 0;
    // Each generation's file as this object first opened it (device, node):
    // another file at its name later is a damage.
    QHash<int, std::pair<quint64, quint64>> m_fichiers;
    std::vector<std::unique_ptr<ConnexionSqlite>> m_libres;
    QList<AvisAvarie> m_avaries;
    void (*m_temoin)(int) = nullptr;
};
