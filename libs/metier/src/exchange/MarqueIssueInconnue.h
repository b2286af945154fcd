#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>

class QDataStream;
class QString;

// The letters of unknown outcome of a preparations file, written after its
// counted envelopes so that a letter the operator may already hold stays so
// across sessions. The envelopes keep their stream form (it is what reaches
// the operator), and a release that reads the counted envelopes and ignores
// what follows still reads the file.
//
// Layout, only when at least one letter is of unknown outcome:
//   8 bytes    "INCONNUE" (49 4E 43 4F 4E 4E 55 45)
//   qint32     n, the number of rows, 1 <= n <= the file's envelope count
//   n x qint32 the rows (0 = the first envelope of the file), strictly
//              ascending, each below the envelope count
// then the end of the file. Integers as QDataStream writes them (big-endian).
// A file with one envelope of the shared preparations folder carries the same
// mark with the single row 0.
class MarqueIssueInconnue
{
public:
    static const QByteArray MAGIE;

    // Writes nothing when `lignes` is empty.
    static void ecrire(QDataStream& flux, const QList<qint32>& lignes);
    // What follows `nombre` envelopes read from `flux`, up to the end:
    // nothing (no row), or exactly one well-formed mark (its rows). Anything
    // else gives no value: the file is damaged.
    static std::optional<QList<qint32>> lire(QDataStream& flux, qint32 nombre);
    // Appends the mark of its single letter to a shared preparation's file,
    // which keeps its envelope's bytes (and their offsets) as they are.
    static bool ajouterAuFichierPartage(const QString& chemin);
};
