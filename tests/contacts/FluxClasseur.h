#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Builds the records of a workbook stream for hand-made test fixtures: each
// record is its 16-bit type, its 16-bit length and its data, little-endian.
class FluxClasseur
{
public:
    static QByteArray enregistrement(quint16 type, const QByteArray& donnees);
    static QByteArray depuisHex(const char* hex);

    static QByteArray bof(quint16 typeFlux);           // 0x0005 globals, 0x0010 sheet, 0x0020 chart
    static QByteArray eof();
    static QByteArray dimensions(quint32 lignes, quint16 colonnes);
    static QByteArray row(quint16 ligne, quint16 premiereColonne, quint16 derniereColonnePlusUn);
    static QByteArray dbcell();
    static QByteArray index(quint32 premiereLigne, quint32 derniereLignePlusUn);
    static QByteArray window2();
    static QByteArray labelSst(quint16 ligne, quint16 colonne, quint32 indice);
    static QByteArray number(quint16 ligne, quint16 colonne, double valeur);
    static QByteArray rk(quint16 ligne, quint16 colonne, quint32 valeurRk);
    static QByteArray mulRk(quint16 ligne, quint16 premiereColonne, const QList<quint32>& valeursRk);
    static QByteArray boolErr(quint16 ligne, quint16 colonne, quint8 valeur, bool erreur);
    // A formula whose result is a text (in the STRING record that follows).
    static QByteArray formula(quint16 ligne, quint16 colonne);
    // A formula with the given 8-byte result, under the given record id
    // (0x0006, or 0x0406 as older formats number it).
    static QByteArray formuleResultat(quint16 ligne, quint16 colonne, const QByteArray& resultat,
                                      quint16 type = 0x0006);
    static QByteArray resultatNombre(double valeur);
    static QByteArray resultatTexte();
    static QByteArray resultatBooleen(bool valeur);
    static QByteArray resultatErreur(quint8 code);
    static QByteArray resultatTexteVide();
    static QByteArray string(const QByteArray& texte8Bits);
    static QByteArray stringLarge(const QString& texte);
    static QByteArray label(quint16 ligne, quint16 colonne, const QByteArray& texte8Bits);
    static QByteArray labelLarge(quint16 ligne, quint16 colonne, const QString& texte);
    // A text cell with `runs` formatting runs after its text.
    static QByteArray rstring(quint16 ligne, quint16 colonne, const QString& texte, bool large, int runs);
    static QByteArray blank(quint16 ligne, quint16 colonne);
    // A data table's record (0x0236) over the given cells.
    static QByteArray table(quint16 premiereLigne, quint16 derniereLigne, quint8 premiereColonne,
                            quint8 derniereColonne);
    // One merged range.
    static QByteArray mergedCells(quint16 premiereLigne, quint16 derniereLigne, quint16 premiereColonne,
                                  quint16 derniereColonne);
    // Text as the format holds it: 16-bit count, flags byte, characters.
    static QByteArray texteFormat(const QString& texte, bool large);

    // RK numbers: a 30-bit integer, optionally divided by 100.
    static quint32 rkEntier(qint32 valeur, bool divisePar100 = false);

    // One shared-string table record (no CONTINUE): 8-bit strings are given as
    // bytes, wide ones as text.
    static QByteArray sst(const QList<QByteArray>& chaines8Bits, const QList<QString>& chainesLarges = {});

    // A whole stream: globals holding `sst`, then one worksheet substream per
    // body (its records between BOF and EOF).
    static QByteArray classeur(const QByteArray& sst, const QList<QByteArray>& corpsFeuilles);
    // A sheet body whose cells all stand in one row block with a DBCELL.
    static QByteArray corpsFeuille(quint32 lignes, quint16 colonnes, const QByteArray& cellules,
                                   const QList<quint16>& lignesRow = {0});
};
