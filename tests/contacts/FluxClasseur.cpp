/*
 * Builds record bytes for hand-made workbook fixtures. le16 and le32 encode the fields. cellule
 * supplies the row, column and 15 that begin each cell record. enregistrement wraps any payload
 * with its type and 16-bit length. The resultat helpers make the 8-byte formula results that
 * formuleResultat embeds, and texteFormat makes the count, flag and character text block used by
 * stringLarge, labelLarge and rstring. classeur and corpsFeuille put these together into whole
 * streams, so a test only orders the cell records it cares about; nothing keeps state between
 * calls.
 */
#include "FluxClasseur.h"

#include <QtEndian>

#include <cstring>

namespace
{
QByteArray le16(quint16 v)
{
    QByteArray o(2, '\0');
    qToLittleEndian(v, o.data());
    return o;
}

QByteArray le32(quint32 v)
{
    QByteArray o(4, '\0');
    qToLittleEndian(v, o.data());
    return o;
}

QByteArray cellule(quint16 ligne, quint16 colonne)
{
    // Every cell record built here uses the same value 15 after its coordinates; mulRk repeats it
    // before each value.
    return le16(ligne) + le16(colonne) + le16(15);
}
} // namespace

QByteArray FluxClasseur::enregistrement(quint16 type, const QByteArray& donnees)
{
    // The length field is cut to 16 bits, so donnees must stay under 65536 bytes or the header
    // will disagree with the data that follows.
    return le16(type) + le16(quint16(donnees.size())) + donnees;
}

QByteArray FluxClasseur::depuisHex(const char* hex)
{
    QByteArray texte(hex);
    // Spaces and line feeds are removed before decoding, so a fixture can be written as a spaced,
    // multi-line hex block.
    texte.replace(' ', "").replace('\n', "");
    return QByteArray::fromHex(texte);
}

QByteArray FluxClasseur::bof(quint16 typeFlux)
{
    // The payload is always 16 bytes; only the substream type varies between calls.
    return enregistrement(0x0809, le16(0x0600) + le16(typeFlux) + le16(0x0DBB) + le16(0x07CC) + le32(0) + le32(6));
}

QByteArray FluxClasseur::eof()
{
    return enregistrement(0x000A, {});
}

QByteArray FluxClasseur::dimensions(quint32 lignes, quint16 colonnes)
{
    // The first row and first column are written as 0. Rows are a 32-bit count and columns a
    // 16-bit one, which gives 14 bytes of data.
    return enregistrement(0x0200, le32(0) + le32(lignes) + le16(0) + le16(colonnes) + le16(0));
}

QByteArray FluxClasseur::row(quint16 ligne, quint16 premiereColonne, quint16 derniereColonnePlusUn)
{
    // The row spans columns premiereColonne up to, but not including, derniereColonnePlusUn;
    // corpsFeuille passes 0 and the sheet's column count.
    return enregistrement(0x0208, le16(ligne) + le16(premiereColonne) + le16(derniereColonnePlusUn) + le16(0x00FF)
                                      + le16(0) + le16(0) + le32(0x00000100));
}

QByteArray FluxClasseur::dbcell()
{
    // The offsets are all zero, so this record only marks the end of the row block.
    return enregistrement(0x00D7, le32(0) + le16(0));
}

QByteArray FluxClasseur::index(quint32 premiereLigne, quint32 derniereLignePlusUn)
{
    // Both ends of the row range are 32-bit; corpsFeuille passes 0 and the sheet's row count.
    return enregistrement(0x020B, le32(0) + le32(premiereLigne) + le32(derniereLignePlusUn) + le32(0));
}

QByteArray FluxClasseur::window2()
{
    return enregistrement(0x023E, le16(0x06B6) + le16(0) + le16(0) + le32(0x40) + le16(0) + le16(0) + le32(0));
}

QByteArray FluxClasseur::labelSst(quint16 ligne, quint16 colonne, quint32 indice)
{
    return enregistrement(0x00FD, cellule(ligne, colonne) + le32(indice));
}

QByteArray FluxClasseur::number(quint16 ligne, quint16 colonne, double valeur)
{
    quint64 bits;
    // The double's bits are copied and then written little-endian, so the fixture is the same on
    // any host byte order.
    std::memcpy(&bits, &valeur, sizeof bits);
    QByteArray o(8, '\0');
    qToLittleEndian(bits, o.data());
    return enregistrement(0x0203, cellule(ligne, colonne) + o);
}

QByteArray FluxClasseur::rk(quint16 ligne, quint16 colonne, quint32 valeurRk)
{
    return enregistrement(0x027E, cellule(ligne, colonne) + le32(valeurRk));
}

QByteArray FluxClasseur::mulRk(quint16 ligne, quint16 premiereColonne, const QList<quint32>& valeursRk)
{
    QByteArray donnees = le16(ligne) + le16(premiereColonne);
    for (quint32 v : valeursRk)
        donnees += le16(15) + le32(v);
    // The record ends with its last column: with premiereColonne 2 and three values, it is 4.
    donnees += le16(quint16(premiereColonne + valeursRk.size() - 1));
    return enregistrement(0x00BD, donnees);
}

QByteArray FluxClasseur::boolErr(quint16 ligne, quint16 colonne, quint8 valeur, bool erreur)
{
    return enregistrement(0x0205, cellule(ligne, colonne) + char(valeur) + char(erreur ? 1 : 0));
}

QByteArray FluxClasseur::formula(quint16 ligne, quint16 colonne)
{
    // Cached result: a string (its text in the STRING record that follows);
    // formula: the constant string "x".
    const QByteArray resultat = QByteArray::fromHex("0000000000 00 FFFF");
    const QByteArray jetons = QByteArray::fromHex("17 01 00 78");
    return enregistrement(0x0006, cellule(ligne, colonne) + resultat + le16(0) + le32(0) + le16(quint16(jetons.size()))
                                      + jetons);
}

QByteArray FluxClasseur::formuleResultat(quint16 ligne, quint16 colonne, const QByteArray& resultat, quint16 type)
{
    const QByteArray jetons = QByteArray::fromHex("1E 0C00");     // the integer constant 12
    // resultat is inserted as given, so it should be the 8 bytes a resultat helper returns; other
    // sizes shift every later field.
    return enregistrement(type, cellule(ligne, colonne) + resultat + le16(0) + le32(0) + le16(quint16(jetons.size()))
                                    + jetons);
}

QByteArray FluxClasseur::resultatNombre(double valeur)
{
    quint64 bits;
    std::memcpy(&bits, &valeur, sizeof bits);
    QByteArray o(8, '\0');
    qToLittleEndian(bits, o.data());
    return o;
}

QByteArray FluxClasseur::resultatTexte()
{
    return QByteArray::fromHex("00 00 00 00 00 00 FFFF");
}

QByteArray FluxClasseur::resultatBooleen(bool valeur)
{
    // The chosen byte sits third in the 8-byte block (2 + 1 + 3 + 2), and resultatErreur puts its
    // code in the same place.
    return QByteArray::fromHex("01 00") + char(valeur ? 1 : 0) + QByteArray::fromHex("00 00 00 FFFF");
}

QByteArray FluxClasseur::resultatErreur(quint8 code)
{
    return QByteArray::fromHex("02 00") + char(code) + QByteArray::fromHex("00 00 00 FFFF");
}

QByteArray FluxClasseur::resultatTexteVide()
{
    return QByteArray::fromHex("03 00 00 00 00 00 FFFF");
}

QByteArray FluxClasseur::texteFormat(const QString& texte, bool large)
{
    // The count is in characters, not bytes. A wide "Hello" gives 2 + 1 + 10 = 13 bytes, while the
    // narrow form gives 8, keeping only each character's low byte.
    QByteArray o = le16(quint16(texte.size())) + char(large ? 1 : 0);
    for (QChar c : texte)
        o += large ? le16(c.unicode()) : QByteArray(1, char(c.unicode()));
    return o;
}

QByteArray FluxClasseur::string(const QByteArray& texte8Bits)
{
    // The bytes are written as given under a zero flag, so an 8-bit fixture can hold any byte
    // values.
    return enregistrement(0x0207, le16(quint16(texte8Bits.size())) + char(0) + texte8Bits);
}

QByteArray FluxClasseur::stringLarge(const QString& texte)
{
    return enregistrement(0x0207, texteFormat(texte, true));
}

QByteArray FluxClasseur::label(quint16 ligne, quint16 colonne, const QByteArray& texte8Bits)
{
    return enregistrement(0x0204, cellule(ligne, colonne) + le16(quint16(texte8Bits.size())) + char(0) + texte8Bits);
}

QByteArray FluxClasseur::labelLarge(quint16 ligne, quint16 colonne, const QString& texte)
{
    return enregistrement(0x0204, cellule(ligne, colonne) + texteFormat(texte, true));
}

QByteArray FluxClasseur::rstring(quint16 ligne, quint16 colonne, const QString& texte, bool large, int runs)
{
    QByteArray donnees = cellule(ligne, colonne) + texteFormat(texte, large) + le16(quint16(runs));
    // Each run is a pair (i, i + 1): with runs = 2 the record ends with the count 2, then (0, 1)
    // and (1, 2).
    for (int i = 0; i < runs; ++i)
        donnees += le16(quint16(i)) + le16(quint16(i + 1));
    return enregistrement(0x00D6, donnees);
}

QByteArray FluxClasseur::table(quint16 premiereLigne, quint16 derniereLigne, quint8 premiereColonne,
                               quint8 derniereColonne)
{
    return enregistrement(0x0236, le16(premiereLigne) + le16(derniereLigne) + char(premiereColonne)
                                      + char(derniereColonne) + le16(0) + le16(0) + le16(0) + le16(0) + le16(0));
}

QByteArray FluxClasseur::mergedCells(quint16 premiereLigne, quint16 derniereLigne, quint16 premiereColonne,
                                     quint16 derniereColonne)
{
    // The leading count is fixed at 1, so the record always holds exactly one range.
    return enregistrement(0x00E5, le16(1) + le16(premiereLigne) + le16(derniereLigne) + le16(premiereColonne)
                                      + le16(derniereColonne));
}

QByteArray FluxClasseur::blank(quint16 ligne, quint16 colonne)
{
    return enregistrement(0x0201, cellule(ligne, colonne));
}

quint32 FluxClasseur::rkEntier(qint32 valeur, bool divisePar100)
{
    // The integer is shifted left by 2, with bit 1 set and bit 0 set when the value is divided by
    // 100: rkEntier(5) gives 22, and rkEntier(5, true) gives 23. The top two bits of valeur are
    // lost.
    return (quint32(valeur) << 2) | 0x02u | (divisePar100 ? 0x01u : 0u);
}

QByteArray FluxClasseur::sst(const QList<QByteArray>& chaines8Bits, const QList<QString>& chainesLarges)
{
    const quint32 n = quint32(chaines8Bits.size() + chainesLarges.size());
    // The total is written twice, as both counts. The 8-bit strings come first, so with two of
    // them and one wide string, labelSst must use index 2 to reach the wide one.
    QByteArray donnees = le32(n) + le32(n);
    for (const QByteArray& c : chaines8Bits)
        donnees += le16(quint16(c.size())) + char(0) + c;
    for (const QString& c : chainesLarges) {
        donnees += le16(quint16(c.size())) + char(1);
        for (QChar q : c)
            donnees += le16(q.unicode());
    }
    return enregistrement(0x00FC, donnees);
}

QByteArray FluxClasseur::classeur(const QByteArray& sst, const QList<QByteArray>& corpsFeuilles)
{
    // The globals substream holds only the shared strings, and the sheet substreams follow in the
    // order given.
    QByteArray flux = bof(0x0005) + sst + eof();
    for (const QByteArray& corps : corpsFeuilles)
        flux += bof(0x0010) + corps + eof();
    return flux;
}

QByteArray FluxClasseur::corpsFeuille(quint32 lignes, quint16 colonnes, const QByteArray& cellules,
                                      const QList<quint16>& lignesRow)
{
    // INDEX and DIMENSIONS always come first and WINDOW2 always comes last. With no cells there
    // are no ROW or DBCELL records, and with cells each row in lignesRow gets a ROW record before
    // the cells, which the DBCELL closes.
    QByteArray corps = index(0, lignes) + dimensions(lignes, colonnes);
    if (!cellules.isEmpty()) {
        for (quint16 l : lignesRow)
            corps += row(l, 0, colonnes);
        corps += cellules + dbcell();
    }
    return corps + window2();
}
