#pragma once

#include "model/IdentiteLettre.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QtGlobal>

// The letters of a store that hold one identity between them (a damaged or
// hand-edited store; no program writes one). The record knows one letter by
// that identity: what it holds of it may be any of theirs. Each such letter
// gets an identity of its own (IdentiteLettre::disjointe, the same in every
// program that reads that store), and the rows that shared one are kept
// together here, so that the load can ask the record what became of the
// shared one and put them all in doubt while it may be at the operator:
// which of them went is unknown.
class IdentitesRepetees
{
public:
    // Gives each row of `identites` whose identity another row holds too an
    // identity of its own, and notes it; the others keep theirs. Each row is
    // known by its place in the store (its rank), or by `places`.at(row)
    // where the store is a folder of files (their names).
    void separer(QList<IdentiteLettre>& identites, const QList<QByteArray>& places = {});

    bool estVide() const { return m_groupes.isEmpty(); }
    bool contient(qint32 ligne) const { return m_groupeDe.contains(ligne); }

    struct Groupe
    {
        IdentiteLettre partagee;
        // Ascending.
        QList<qint32> lignes;
    };
    const QList<Groupe>& groupes() const { return m_groupes; }

private:
    QList<Groupe> m_groupes;
    QHash<qint32, qsizetype> m_groupeDe;
};
