/*
 * Finds runs of hexadecimal byte escapes in certificate subject text and decodes them as UTF-8,
 * UTF-16 or Latin-9, so a field can be matched whatever encoding the subject used.
 * trouverSequencesEchappees records each run's place, length and bytes, and the decoderSequences
 * functions splice one decoding back into the text. comparerChampX509 tries the six decodings and
 * the raw subject, each reduced the same way as the field.
 */
#include "outils/OutilsX509.h"

#include "outils/OutilsTexte.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QTextCodec>

namespace {

// An element that is not hexadecimal reads as 0.
uint lireHexadecimal(const QString& element)
{
    bool ok = false;
    const uint valeur = element.toUInt(&ok, 16);
    return ok ? valeur : 0;
}

// Drops the C0 controls that decoded bytes can yield, including the 0 that an unreadable element
// becomes.
void retirerControles(QString& texte)
{
    texte.removeIf([](QChar c) { return c.unicode() < 0x20; });
}

template <typename Decodeur>
QString remplacerSequences(const QString& texte, const SequencesEchappees& sequences, Decodeur decoder)
{
    QString resultat = texte;
    // From the last to the first, so that earlier positions stay valid.
    for (qsizetype k = sequences.positions.size() - 1; k >= 0; --k)
        resultat.replace(sequences.positions.at(k), sequences.longueurs.at(k), decoder(sequences.octets.at(k)));
    return resultat;
}

// Bytes of 31 and below, including the 0 of a non-hexadecimal element, are left out before
// decoding.
QString decoderPairesLatin9(const QString& paires)
{
    QByteArray octets;
    const QStringList elements = paires.split(u':');
    for (const QString& element : elements) {
        const uint valeur = lireHexadecimal(element);
        if (valeur > 31)
            octets.append(char(valeur & 0xFF));
    }
    return codecLatin9()->toUnicode(octets);
}

// Folds, turns non-word characters into blanks, removes the blanks and upper-cases: "Hôtel de
// Ville" and "HOTEL-DE-VILLE" both reduce to "HOTELDEVILLE".
QString reduire(const QString& texte)
{
    return supprimerEspaces(cleComparaison(texte)).toUpper();
}

} // namespace

SequencesEchappees trouverSequencesEchappees(const QString& texte, const QString& prefixe,
                                             const QString& chiffres)
{
    // The prefix and digits are regular-expression fragments. The run pattern repeats them to take
    // a maximal run, and the pair pattern captures only the digits. With form A, "Ren\xC3\xA9"
    // gives one run at 3 of length 8 with bytes "C3:A9".
    const QRegularExpression suite(QLatin1Char('(') + prefixe + chiffres + QLatin1String(")+"));
    const QRegularExpression paire(prefixe + QLatin1Char('(') + chiffres + QLatin1Char(')'));

    SequencesEchappees sequences;
    QRegularExpressionMatchIterator it = suite.globalMatch(texte);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        sequences.positions.append(m.capturedStart());
        sequences.longueurs.append(m.capturedLength());
        QStringList paires;
        QRegularExpressionMatchIterator p = paire.globalMatch(m.captured());
        while (p.hasNext())
            paires.append(p.next().captured(1));
        sequences.octets.append(paires.join(u':'));
    }
    return sequences;
}

QString decoderOctetsUtf8(const QString& paires)
{
    const QStringList elements = paires.split(u':');
    QByteArray octets;
    octets.reserve(elements.size());
    for (const QString& element : elements)
        octets.append(char(lireHexadecimal(element) & 0xFF));
    // Every byte is decoded, and the control characters are removed only afterwards: "C3:A9" gives
    // "é".
    QString texte = QString::fromUtf8(octets);
    retirerControles(texte);
    return texte;
}

QString decoderOctetsUtf16(const QString& paires)
{
    if (paires.isEmpty())
        return QString();
    const QStringList elements = paires.split(u':');
    QString texte;
    // Two byte elements make one code unit, high byte first, so "00:E9" gives U+00E9. A lone last
    // element is read by itself.
    for (qsizetype i = 0; i < elements.size(); i += 2) {
        const QString unite = i + 1 < elements.size() ? elements.at(i) + elements.at(i + 1) : elements.at(i);
        bool ok = false;
        const ushort valeur = unite.toUShort(&ok, 16);
        texte.append(QChar(ok ? valeur : ushort(0)));
    }
    retirerControles(texte);
    return texte;
}

QString decoderSequencesLatin9(const QString& texte, const SequencesEchappees& sequences)
{
    return remplacerSequences(texte, sequences, decoderPairesLatin9);
}

QString decoderSequencesUtf8(const QString& texte, const SequencesEchappees& sequences)
{
    return remplacerSequences(texte, sequences, decoderOctetsUtf8);
}

QString decoderSequencesUtf16(const QString& texte, const SequencesEchappees& sequences)
{
    return remplacerSequences(texte, sequences, decoderOctetsUtf16);
}

QString decoderEchappementsX509(const QString& texte)
{
    static const QLatin1String echappement("\\x");
    QString resultat = texte;
    qsizetype position = resultat.indexOf(echappement);
    while (position >= 0) {
        // Normally two escapes: the two UTF-8 bytes of one accented letter.
        const QString morceau = resultat.mid(position, 8);
        // The last six characters of "\xC3\xA9" are "C3\xA9", and turning the escape into ":"
        // gives "C3:A9", decoded to "é". replace changes every identical piece in the text at
        // once.
        QString paires = morceau.right(6);
        paires.replace(echappement, QLatin1String(":"));
        // The decoding is always shorter than the piece it replaces, so this ends.
        resultat.replace(morceau, decoderOctetsUtf8(paires));
        position = resultat.indexOf(echappement);
    }
    return resultat;
}

bool comparerChampX509(const QString& champ, const QString& sujet)
{
    const QString cle = reduire(champ);
    // The encoding is not marked, so each form is decoded all three ways. A match in any
    // candidate, or in the raw subject, is enough.
    const SequencesEchappees formeA = trouverSequencesEchappees(sujet, prefixeEchappementA, chiffresEchappementA);
    const SequencesEchappees formeB = trouverSequencesEchappees(sujet, prefixeEchappementB, chiffresEchappementB);
    const QString candidats[] = {
        decoderSequencesUtf16(sujet, formeA),
        decoderSequencesLatin9(sujet, formeA),
        decoderSequencesUtf8(sujet, formeA),
        decoderSequencesUtf16(sujet, formeB),
        decoderSequencesLatin9(sujet, formeB),
        decoderSequencesUtf8(sujet, formeB),
        sujet,
    };
    for (const QString& candidat : candidats) {
        if (reduire(candidat).contains(cle, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
