#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QtGlobal>

class Enveloppe;

// What each deposit may have done, known on disk before the frame's last byte
// leaves and kept for the letter itself, not for its row or its object: a
// letter read again from any store, rebuilt by a composition window, copied
// to the shared folder or given to the automation is found again by what it
// is (its recipient, nature, service level, options, files and metadata).
//
// One file per account, shared by the programs without a lock: records of a
// fixed size, each appended with a single write() on a descriptor opened for
// appending. A process killed at any instant leaves whole records (the kernel
// writes an append of that size at once); a reader takes the last record of a
// letter for its state. No fsync per letter: a kill does not lose what the
// kernel holds; a power cut may cut the file, which then reads as damaged.
//
// Record, 64 bytes, integers big-endian:
//   0  4 bytes  "QVJD"
//   4  1 byte   version, 1
//   5  1 byte   state (Etat)
//   6  2 bytes  zero
//   8  8 bytes  pre-key: the first 8 bytes of the SHA-256 of the letter's
//               nature, service level, recipient and files' sizes
//  16 32 bytes  SHA-256 of the whole letter (see cle)
//  48  8 bytes  the operator's number of a deposited letter, 0 otherwise
//  56  4 bytes  zero
//  60  4 bytes  the first 4 bytes of the SHA-256 of bytes 0 to 59
// A record that does not check, or bytes short of a record at the end, make
// the journal damaged: the letters of the stores read then count as letters
// the operator may hold (see Session::appliquerJournal).
class JournalDepots
{
public:
    enum Etat : quint8 {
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
        // A deposited letter whose store no longer holds it: the journal no
        // longer stands in the way of an identical letter composed later.
        RETIRE = 4,
    };

    struct Cle
    {
        quint64 prefixe = 0;
        QByteArray empreinte;
        bool estValide() const { return empreinte.size() == 32; }
    };

    struct Constat
    {
        Etat etat = AUCUN;
        qint64 numero = 0;
    };

    static constexpr int TAILLE_ENREGISTREMENT = 64;
    static const QString NOM;

    // The cheap part of a letter's key: no file is read.
    static quint64 prefixe(const Enveloppe& enveloppe);
    // The whole key; reads the letter's and attachments' bytes. Throws like
    // Fichier::enregistrerSous when they cannot be read.
    static Cle cle(const Enveloppe& enveloppe);
    // One record, as written.
    static QByteArray enregistrement(const Cle& cle, Etat etat, qint64 numero = 0);
    // Whether a state says the operator may hold the letter, or does.
    static bool peutEtreChezOperateur(Etat etat) { return etat == REMIS || etat == DEPOSE; }

    explicit JournalDepots(const QString& chemin);
    JournalDepots(const JournalDepots&) = delete;
    JournalDepots& operator=(const JournalDepots&) = delete;

    QString chemin() const { return m_chemin; }

    // Appends one record; throws FICHIER_ECRIRE when it is not wholly written.
    void noter(const Cle& cle, Etat etat, qint64 numero = 0);
    // The last recorded state of a letter (AUCUN when none). The file's new
    // records are read first; a letter whose pre-key has no record is not
    // hashed at all.
    Constat etatDe(const Enveloppe& enveloppe);
    Constat etatDe(const Cle& cle);
    // Whether the file holds a record that does not check.
    bool estEndommage();
    // Rewrites the file with its checked records only, once the letters the
    // damage may concern have been recorded as such.
    void reparer();

private:
    void relire();
    void lireDepuis(const QByteArray& octets);

    const QString m_chemin;
    QMutex m_verrou;
    qint64 m_lus = 0;
    quint64 m_noeud = 0;
    bool m_endommage = false;
    QByteArray m_reste;
    QHash<QByteArray, Constat> m_etats;
    QHash<quint64, int> m_prefixes;
};
