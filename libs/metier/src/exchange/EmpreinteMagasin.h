#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

#ifndef Q_OS_WIN
struct stat;
#endif

// What a store's file is at one moment, to tell later whether it is still the
// file a session read or wrote. Trel, Zomek and the pickup assistant share the
// save folder without any lock: a store one of them wrote meanwhile must not
// be written over by another that read an earlier state of it.
//
// A file is known by its device, its node, its size and its modification and
// change times to the nanosecond: a replacement by a renamed copy gives a new
// node, a write in place new times (its change time moves with any write,
// whatever the modification time is set back to). A folder by its device and
// node only: its entries are other stores.
class EmpreinteMagasin
{
public:
    enum Nature { Absent, Fichier, Dossier, Autre };

    // Nothing there.
    EmpreinteMagasin() = default;

    // What is at `chemin` now. A link counts as what it leads to; a dangling
    // one as an entry of its own, not as nothing.
    static EmpreinteMagasin relever(const QString& chemin);
    // The file an open descriptor writes to, as it stands after that write.
    static EmpreinteMagasin releverDescripteur(int descripteur);

    Nature nature() const { return m_nature; }
    // Whether `autre` is the same store as this one (a folder: the same folder).
    bool memeMagasin(const EmpreinteMagasin& autre) const;
    // The same, whatever number the disk holding it was given since (plugged
    // elsewhere, devices numbered otherwise at the next boot): its node, size
    // and times, which the disk keeps, and not its device's number, which it
    // does not. For what outlives a process, a journal of files to remove;
    // whoever compares is to make sure of the folder (the journal's own).
    bool memeMagasinHorsPeripherique(const EmpreinteMagasin& autre) const;
    // Whether `autre` is the same file, whatever became of it (device and node).
    bool memeFichier(const EmpreinteMagasin& autre) const;
    // ... holding what it held then: the same size and modification time. Its
    // change time may differ: a name given or taken away (a hard link) moves
    // it, and nothing else.
    bool memeContenu(const EmpreinteMagasin& autre) const;
    // Whether `autre` holds what this one held, wherever it is now: the same
    // size and modification time, whatever its device, node or change time
    // (a disk plugged in again under another number, a flag set or taken
    // away move those, and no write leaves the other two as they were).
    bool memeTailleEtModification(const EmpreinteMagasin& autre) const;

    // A line of text that depuisTexte reads back (a journal kept on disk
    // across sessions); nothing for a text it did not write.
    QByteArray versTexte() const;
    static std::optional<EmpreinteMagasin> depuisTexte(const QByteArray& texte);

private:
#ifndef Q_OS_WIN
    static EmpreinteMagasin depuis(const struct stat& etat);
#endif

    Nature m_nature = Absent;
    quint64 m_peripherique = 0;
    quint64 m_noeud = 0;
    qint64 m_taille = 0;
    qint64 m_modification = 0;
    qint64 m_modificationNs = 0;
    qint64 m_changement = 0;
    qint64 m_changementNs = 0;
};
