#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Certificate names print their non-ASCII bytes as hexadecimal escapes, in more
// than one form and encoding; these functions decode them and match a person's
// field against a subject whatever form it used.

// Maximal runs of escapes found in a text: three parallel lists, the run's start
// and length in characters and its bytes as hexadecimal pairs joined by ":".
struct SequencesEchappees
{
    QList<qsizetype> positions;
    QList<qsizetype> longueurs;
    QStringList octets;
};

// Form A: backslash, "x", two hexadecimal digits of either case.
inline const QString prefixeEchappementA = QStringLiteral("\\\\x");
inline const QString chiffresEchappementA = QStringLiteral("[0-9a-fA-F]{2}");
// Form B: lower-case "x", two upper-case hexadecimal digits.
inline const QString prefixeEchappementB = QStringLiteral("[x]");
inline const QString chiffresEchappementB = QStringLiteral("[0-9A-F]{2}");

SequencesEchappees trouverSequencesEchappees(const QString& texte, const QString& prefixe,
                                             const QString& chiffres);
QString decoderOctetsUtf8(const QString& paires);
QString decoderOctetsUtf16(const QString& paires);
QString decoderSequencesLatin9(const QString& texte, const SequencesEchappees& sequences);
QString decoderSequencesUtf8(const QString& texte, const SequencesEchappees& sequences);
QString decoderSequencesUtf16(const QString& texte, const SequencesEchappees& sequences);

QString decoderEchappementsX509(const QString& texte);
bool comparerChampX509(const QString& champ, const QString& sujet);
