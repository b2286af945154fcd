#pragma once

#include "exchange/RegistreDepots.h"
#include "model/IdentiteLettre.h"

#include <QList>
#include <QMutex>
#include <QSet>

// The preparations store as two programs on one save folder leave it: a
// session whose save finds the store written by another program since it
// read it (or last wrote it) writes the letters of both, by identity, never
// its own version beside theirs.
//
// Three lists meet: the identities this session read there or last wrote
// there (lues, held here between saves), the letters the session holds now
// (tenues), and the letters the store holds now (autres). Each identity is
// written once:
//   - one the store holds and this session read and no longer holds: this
//     session deleted it, or replaced it by a later version: left out;
//   - one the session holds and read there, and the store no longer holds:
//     the other program deleted it, replaced it or sent it and left it out:
//     left out (and taken out of the session's list);
//   - one both hold: the store's entry, as the other program wrote it, unless
//     the session's is marked (sent since the login, or of unknown outcome),
//     which says more of what became of it;
//   - one only the store holds, never read here: the other program's new or
//     changed letter, written (and listed by the session);
//   - one only the session holds, never read there: this session's new or
//     changed letter, written.
// A letter corrected apart in both programs is two identities, both new:
// both written, neither sent without the user's choice (the gate asks the
// record of the earlier version). Rows of one source sharing an identity
// (a damaged store read before its identities were made disjoint) are each
// kept: no letter is lost to a merge.
//
// What the record of the deposits says then decides what is not written back
// as to send (ecarteeDuMagasin): the caller asks it for the letters chosen.
class FusionPreparations
{
public:
    struct Entree
    {
        IdentiteLettre identite;
        // Sent since the login or of unknown outcome in this entry's source.
        bool marquee = false;
    };
    struct Choix
    {
        enum Source { Tenue, Autre };
        Source source = Tenue;
        // Rank in its source's list.
        qsizetype rang = 0;
    };
    struct Issue
    {
        // What to write, the store's order first, then the session's own.
        QList<Choix> ecrites;
        // Ranks of the store's letters this session never held: the other
        // program's, to list.
        QList<qsizetype> nouvellesDeLAutre;
        // Ranks of the session's letters the other program took away.
        QList<qsizetype> retireesParLAutre;
    };

    static Issue fusionner(const QSet<IdentiteLettre>& lues, const QList<Entree>& tenues, const QList<Entree>& autres);

    // Whether a letter the record says this of is kept out of the store
    // written: never written back as to send, whichever program listed it.
    // `marqueeDeposee`: the entry written carries its deposit (the letter is
    // written as sent, with its number, not as to send). The one predicate
    // every merge asks; the record's other fates of a letter go here.
    static bool ecarteeDuMagasin(const RegistreDepots::Constat& constat, bool marqueeDeposee);

    // The identities the store held as this session last read or wrote it
    // (none: absent or emptied). From any thread.
    QSet<IdentiteLettre> lues() const;
    void retenirLues(QSet<IdentiteLettre> identites);

private:
    mutable QMutex m_verrou;
    QSet<IdentiteLettre> m_lues;
};
