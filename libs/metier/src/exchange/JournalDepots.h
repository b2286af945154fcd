#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

class Enveloppe;
class IdentiteLettre;

// The deposit journal of an earlier release, kept in the save folder: read
// once, when the record that took its place (RegistreDepots) takes it over.
// It knew a letter by its content, not by an identity: its key is still how a
// letter of a store of that release is found among its records.
//
// Records of a fixed size, appended; the last record of a letter gives its
// state. Record, 64 bytes, integers big-endian:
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
// the journal damaged: records may have been lost with the damage.
class JournalDepots
{
public:
    enum Etat : quint8 {
        AUCUN = 0,
        // Its whole frame but the last bytes was handed to the connection and
        // its reply not read: the operator may hold it.
        REMIS = 1,
        // The operator answered that it holds it.
        DEPOSE = 2,
        // The operator answered with a refusal, or the frame's last bytes
        // never left: the operator does not hold it.
        NON_DEPOSE = 3,
        // A deposited letter whose store no longer held it.
        RETIRE = 4,
    };

    struct Cle
    {
        quint64 prefixe = 0;
        QByteArray empreinte;
        bool estValide() const { return empreinte.size() == 32; }
    };

    struct Enregistrement
    {
        quint64 prefixe = 0;
        QByteArray empreinte;
        Etat etat = AUCUN;
        qint64 numero = 0;
    };

    struct Lecture
    {
        // The file could be opened and read.
        bool lisible = false;
        // A record did not check, or bytes short of a record end it.
        bool endommage = false;
        // The records that check, in the file's order.
        QList<Enregistrement> enregistrements;
    };

    static constexpr int TAILLE_ENREGISTREMENT = 64;
    static const QString NOM;

    // The cheap part of a letter's key: no file is read.
    static quint64 prefixe(const Enveloppe& enveloppe);
    // The whole key; reads the letter's and attachments' bytes. Throws like
    // Fichier::enregistrerSous when they cannot be read.
    static Cle cle(const Enveloppe& enveloppe);
    // The identity of a letter of a store or a mass sending that release
    // wrote, which held none: from what the store's bytes give, the letter's
    // pre-key and its place there (`magasin` the kind of store, preparations
    // or mass sending, never a file's name; `place` its rank there, or a mass
    // sending's count of rows), the same in every program that reads it and
    // whatever the file's name or times.
    static IdentiteLettre identite(const QString& magasin, qint64 place, const Enveloppe& enveloppe);
    // One record, as that release wrote it.
    static QByteArray enregistrement(const Cle& cle, Etat etat, qint64 numero = 0);
    // The whole file at `chemin`.
    static Lecture lire(const QString& chemin);
};
