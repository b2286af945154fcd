#pragma once

#include "model/IdentiteLettre.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>

class QDataStream;
class QString;

// What a preparations store keeps of its letters beside their envelopes,
// written after its counted envelopes: the envelopes keep their stream form
// (it is what reaches the operator), and a release that reads the counted
// envelopes and ignores what follows still reads the file.
//
// Sections, each at most once, in any order, then the end of the file:
//   - the letters of unknown outcome, so that a letter the operator may
//     already hold stays so across sessions (only when there is one):
//       8 bytes    "INCONNUE" (49 4E 43 4F 4E 4E 55 45)
//       qint32     n, 1 <= n <= the file's envelope count
//       n x qint32 the rows (0 = the first envelope), strictly ascending,
//                  each below the envelope count
//   - the letters' identities (see IdentiteLettre), one per envelope:
//       8 bytes    "IDENTITE" (49 44 45 4E 54 49 54 45)
//       qint32     the envelope count
//       16 bytes   per envelope, in the envelopes' order, none all zero
// Integers as QDataStream writes them (big-endian). A file of the shared
// preparations folder holds one envelope and the same sections; the mark of
// unknown outcome is appended to it in place (ajouterMarqueAuFichierPartage),
// hence any order.
struct AnnexeMagasin
{
    static const QByteArray MAGIE_INCONNUE;
    static const QByteArray MAGIE_IDENTITES;

    QList<qint32> incertaines;
    // Empty when the store has none (an earlier release wrote it).
    QList<IdentiteLettre> identites;

    // Writes the sections that hold something.
    static void ecrire(QDataStream& flux, const QList<qint32>& incertaines, const QList<IdentiteLettre>& identites);
    // What follows `nombre` envelopes read from `flux`, up to the end; no
    // value when it is not well-formed: the file is damaged.
    static std::optional<AnnexeMagasin> lire(QDataStream& flux, qint32 nombre);
    // Appends the mark of its single letter to a shared preparation's file,
    // which keeps its envelope's bytes (and their offsets) as they are.
    static bool ajouterMarqueAuFichierPartage(const QString& chemin);
};
