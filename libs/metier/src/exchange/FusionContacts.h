#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QStringList>

#include <optional>

// The address book as two programs on one save folder leave it: a session
// whose save finds contacts.dat written by another program since it read it
// (or last wrote it) writes the contacts of both, never its own book beside
// theirs.
//
// Contacts have no identity: each is its record's bytes (a Profil as the
// store's stream writes it), and the merge is made against the records this
// session read there or last wrote there (lues, held here between saves):
//   - a record both the session and the store still hold: kept once (as
//     many times as both keep it);
//   - one the session read and no longer holds (deleted, or corrected into
//     another record): left out, the store's copy too;
//   - one the session read and the store no longer holds: the other
//     program's deletion or correction, left out (and taken out of the
//     session's book);
//   - one new in the session, or new in the store: kept; the same new
//     record in both, once.
// A contact corrected apart in both (a record the session read, gone from
// both, and a new record in each of the same name, nom/prénom/entreprise,
// that differ) is kept in both versions, and named in enDouble for the user
// to choose (CONTACTS_EN_DOUBLE).
class FusionContacts
{
public:
    struct Issue
    {
        // The records to write, the store's order first, then the session's
        // new ones.
        QList<QByteArray> fiches;
        // The store's records this session did not hold: to list.
        QList<QByteArray> nouvellesDeLAutre;
        // The session's records the other program took away.
        QList<QByteArray> retireesParLAutre;
        // The names of the contacts corrected apart in both programs.
        QStringList enDouble;
    };

    static Issue fusionner(const QList<QByteArray>& lues, const QList<QByteArray>& tenues,
                           const QList<QByteArray>& autres);

    // Of the other program's changes (retireesParLAutre, nouvellesDeLAutre),
    // its corrections: a record taken away and a record added of the same
    // contact's name (nom/prénom/entreprise), paired in their order, each
    // pair as (rank in `retirees`, rank in `ajoutees`). A record that does
    // not read as a contact pairs with none.
    static QList<QPair<qsizetype, qsizetype>> apparier(const QList<QByteArray>& retirees,
                                                        const QList<QByteArray>& ajoutees);

    // The `nombre` records one after the other in `octets`, each as its
    // bytes; none when they do not read as exactly that many records.
    // Where the bytes at a record's start begin with one of `connues` (the
    // records this session read there), that is the record: a record reads
    // exactly its own bytes, so no read is needed to find its end. A store
    // another program changed in a few contacts is then cut in one pass of
    // comparisons, its new records alone read.
    static std::optional<QList<QByteArray>> decouper(const QByteArray& octets, qint32 nombre,
                                                     const QList<QByteArray>& connues = {});

    // The records the store held as this session last read or wrote it.
    // From any thread.
    QList<QByteArray> lues() const;
    void retenirLues(QList<QByteArray> fiches);

private:
    mutable QMutex m_verrou;
    QList<QByteArray> m_lues;
};
