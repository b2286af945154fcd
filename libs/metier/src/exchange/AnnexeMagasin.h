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
//   - why each of those letters is of unknown outcome, when it is not the
//     mark's own reason (a sending cut before its reply), so that a letter
//     says the same after a reload (only when there is one):
//       8 bytes    "POURQUOI" (50 4F 55 52 51 55 4F 49)
//       qint32     n, 1 <= n <= the number of rows of "INCONNUE"
//       n x        qint32 the row, strictly ascending, a row of "INCONNUE";
//                  qint32 the reason, above 0 (one this release does not
//                  know reads as the mark's own)
//   - the letters' identities (see IdentiteLettre), one per envelope:
//       8 bytes    "IDENTITE" (49 44 45 4E 54 49 54 45)
//       qint32     the envelope count
//       16 bytes   per envelope, in the envelopes' order, none all zero
//   - the letters deposited, with the operator's number, kept in the store
//     by a save made at the end of an action so that a session killed after
//     its sending lists them sent (the save at the quit leaves them out):
//       8 bytes    "DEPOSEES" (44 45 50 4F 53 45 45 53)
//       qint32     n, 1 <= n <= the file's envelope count
//       n x        qint32 the row, strictly ascending, below the envelope
//                  count and not a row of unknown outcome; qint64 the number
// Integers as QDataStream writes them (big-endian). A file of the shared
// preparations folder holds one envelope and the same sections; the mark of
// unknown outcome is appended to it in place (ajouterMarqueAuFichierPartage),
// hence any order.
struct AnnexeMagasin
{
    static const QByteArray MAGIE_INCONNUE;
    static const QByteArray MAGIE_IDENTITES;
    static const QByteArray MAGIE_DEPOSEES;
    static const QByteArray MAGIE_MOTIFS;

    struct Deposee
    {
        qint32 ligne = 0;
        qint64 numero = 0;
    };

    struct Motif
    {
        qint32 ligne = 0;
        qint32 code = 0;
    };

    QList<qint32> incertaines;
    // Of rows of `incertaines`; a row not here is of the mark's own reason.
    QList<Motif> motifs;
    QList<Deposee> deposees;
    // Empty when the store has none (an earlier release wrote it).
    QList<IdentiteLettre> identites;

    // Writes the sections that hold something.
    static void ecrire(QDataStream& flux, const QList<qint32>& incertaines, const QList<IdentiteLettre>& identites,
                       const QList<Deposee>& deposees = {}, const QList<Motif>& motifs = {});
    // The reason kept for row `ligne` of unknown outcome; 0, the mark's own,
    // when none is.
    qint32 motifDe(qint32 ligne) const;
    // What follows `nombre` envelopes read from `flux`, up to the end; no
    // value when it is not well-formed: the file is damaged.
    static std::optional<AnnexeMagasin> lire(QDataStream& flux, qint32 nombre);
    // Appends the mark of its single letter to a shared preparation's file,
    // which keeps its envelope's bytes (and their offsets) as they are, with
    // its reason `motif` unless it is the mark's own (0).
    static bool ajouterMarqueAuFichierPartage(const QString& chemin, qint32 motif = 0);
};
