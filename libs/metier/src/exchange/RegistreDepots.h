#pragma once

#include "model/IdentiteLettre.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

// What each deposit may have done, kept for the letter itself (by its
// identity, see IdentiteLettre) in one place per user that no move of the
// save folder changes: the user's settings folder, shared by Trel, Zomek and
// the pickup assistant. An embedded transactional database (SQLite) holds
// it: its commit, its sync, its locking between processes and its index are
// what the record relies on.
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
//   whole record; records are removed by age only, a year after their last
//   change (the automation's letter aside, which its caller retires once it
//   has the answer).
// - A database found damaged (not a database, cut, emptied, a page that does
//   not read) is not written again: a new one, the next generation
//   ("depots-2.sqlite", "depots-3.sqlite", ...), takes its place with the
//   records that could still be read, and notes when the damage was found.
//   A letter made before that moment that it knows nothing of may be one of
//   the lost records: it reads as "may be at the operator". Generations are
//   never renamed or removed while in use (a process may still have one open);
//   each process follows the newest before each operation and, after a
//   commit, makes sure that its record did not land in a generation set
//   aside meanwhile.
// - The journal an earlier release kept in the save folder ("depots.journal",
//   records keyed by the letter's content, see JournalDepots) is taken over
//   once: its records are imported and the file renamed. A letter of a store
//   of that release is then looked up by its content as well.
//
// Thread-safe; every call may block up to DELAI_VERROU_MS (never on the
// interface thread).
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
    };

    struct Constat
    {
        Etat etat = AUCUN;
        // The operator's number of a deposited letter, 0 when unknown.
        qint64 numero = 0;
        // REMIS for want of a record: the record was found damaged after
        // the letter was made.
        bool parAvarie = false;
    };

    // How to find a letter of a store of an earlier release among the
    // records of the journal taken over: the cheap part of its content key,
    // and the whole key, computed only when a record has that part.
    struct CleAncienne
    {
        quint64 prefixe = 0;
        std::function<QByteArray()> empreinte;
    };

    static const QString NOM;
    // The longest wait for another program's transaction.
    static constexpr int DELAI_VERROU_MS = 5000;
    // How long a record is kept after its last change, at least.
    static constexpr qint64 CONSERVATION_MS = qint64(366) * 24 * 3600 * 1000;

    // The record of `dossier` for this process, shared by its sessions.
    static std::shared_ptr<RegistreDepots> pour(const QString& dossier);

    explicit RegistreDepots(const QString& dossier);
    ~RegistreDepots();
    RegistreDepots(const RegistreDepots&) = delete;
    RegistreDepots& operator=(const RegistreDepots&) = delete;

    QString dossier() const { return m_dossier; }
    // The database in use now.
    QString cheminCourant();

    static bool peutEtreChezOperateur(Etat etat) { return etat == REMIS || etat == DEPOSE; }

    // Commits one record; REMIS reaches the disk before this returns. Throws
    // FICHIER_ECRIRE when it cannot be committed (another program holds the
    // database past the wait, a stop, a full disk, a folder not writable).
    void noter(const IdentiteLettre& identite, Etat etat, qint64 numero = 0);
    // REMIS, recorded as noter() does, only if the record lets the letter go
    // (not deposited; not possibly deposited unless `confirme`), in one
    // transaction: two programs sending the same letter at once do not both
    // pass. `avant` receives what the record said; false when it refused.
    bool noterRemise(const IdentiteLettre& identite, bool confirme, Constat& avant);
    // What the record says of each letter, in one read; `anciennes(i)` gives
    // the content key of letter i when it comes from an earlier release's
    // store (null: none). Throws FICHIER_LIRE when the record cannot be read.
    QList<Constat> etatsDe(const QList<IdentiteLettre>& identites,
                           const std::function<std::optional<CleAncienne>(qsizetype)>& anciennes = {});
    Constat etatDe(const IdentiteLettre& identite, const std::optional<CleAncienne>& ancienne = std::nullopt);
    // Forgets a letter: its caller holds the outcome from now on.
    void retirer(const IdentiteLettre& identite);
    // Takes the earlier release's journal at `chemin` over, once: true when
    // it was there and is now imported (renamed with ".repris").
    bool reprendreJournal(const QString& chemin);
    // The databases found damaged and set aside by this process since the
    // last call, for the screens to tell the user.
    QStringList prendreGenerationsEcartees();

private:
    class Connexion;
    struct Prise;

    QString cheminGeneration(int generation) const;
    int generationLaPlusRecente(int depuis) const;
    // A connection to the newest generation, made when none is idle.
    std::unique_ptr<Connexion> prendre();
    void rendre(std::unique_ptr<Connexion> connexion);
    // Runs `operation` on the newest generation; a damaged one is replaced
    // and the operation run again on its successor. For a write, the
    // operation is run again too when a newer generation appeared meanwhile.
    void executer(bool ecriture, const QString& contexte, const std::function<void(Connexion&)>& operation);
    // Makes generation `generation` (absent) from what `endommagee` still
    // reads, noting the damage when there is one. Another process may make
    // it first: then that one is used.
    void creerGeneration(int generation, Connexion* endommagee);
    void purgerSiDu();

    const QString m_dossier;
    QMutex m_verrou;
    int m_generation = 0;
    std::vector<std::unique_ptr<Connexion>> m_libres;
    QStringList m_ecartees;
    bool m_purge = false;
};
