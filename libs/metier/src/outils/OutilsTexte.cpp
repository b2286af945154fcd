/*
 * Stateless QString helpers built on a few ASCII tests and one character-folding table.
 * plierCaractere feeds both supprimerAccents and cleComparaison, and retirerSi backs every
 * function that only drops characters. estCaractereDeControle drives both the replacing and the
 * escaping of layout characters. normaliserCoordonnee dispatches to the telephone and e-mail
 * checks, and an empty result from either means rejection. The only state is function-local
 * statics (the Latin-9 codec, the French locale), built once on first use, and everything works on
 * UTF-16 code units, so a surrogate pair is two characters to every test and to the edit distance.
 */
#include "outils/OutilsTexte.h"

#include <QByteArray>
#include <QLocale>
#include <QTextCodec>
#include <QVarLengthArray>

#include <algorithm>

namespace {

// Blank, or one of the five controls from tab (0x09) to carriage return (0x0D), so LF, VT and FF
// count too.
bool estBlancAscii(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool estChiffreAscii(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Used by cleComparaison after folding: an accented letter counts only once folded to ASCII, and
// any other non-ASCII unit acts as a separator there.
bool estCaractereMotAscii(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || estChiffreAscii(c) || c == u'_';
}

// Writes the folded form of one character into sortie (one or two characters)
// and returns how many were written. Characters without a folding are kept.
int plierCaractere(char16_t c, char16_t sortie[2])
{
    char16_t simple = 0;
    // Everything below 0xC0, which is ASCII and the Latin-1 symbols, is kept as it is.
    if (c < 0xC0) {
        sortie[0] = c;
        return 1;
    }
    // Codes that match no range, such as 0xD7, 0xDF and 0xF7, fall through to the switch's default
    // and are kept.
    if (c >= 0xE0 && c <= 0xE5) simple = u'a';
    else if (c >= 0xC0 && c <= 0xC5) simple = u'A';
    else if (c >= 0xE8 && c <= 0xEB) simple = u'e';
    else if (c >= 0xC8 && c <= 0xCB) simple = u'E';
    else if (c >= 0xEC && c <= 0xEF) simple = u'i';
    else if (c >= 0xCC && c <= 0xCF) simple = u'I';
    else if ((c >= 0xF2 && c <= 0xF6) || c == 0xF8) simple = u'o';
    else if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8) simple = u'O';
    else if (c >= 0xF9 && c <= 0xFC) simple = u'u';
    else if (c >= 0xD9 && c <= 0xDC) simple = u'U';
    else if (c == 0xFD || c == 0xFF) simple = u'y';
    else if (c == 0xDD || c == 0x178) simple = u'Y';
    else if (c == 0xF1) simple = u'n';
    else if (c == 0xD1) simple = u'N';
    else if (c == 0x161) simple = u's';
    else if (c == 0x160) simple = u'S';
    else if (c == 0xE7) simple = u'c';
    else if (c == 0xC7) simple = u'C';

    if (simple != 0) {
        sortie[0] = simple;
        return 1;
    }
    // Four codes expand to two ASCII letters, e.g. 0xE6 gives "ae" and 0x152 gives "OE". sortie[1]
    // is written only in those cases, so callers must go by the returned count.
    switch (c) {
    case 0xE6: sortie[0] = u'a'; sortie[1] = u'e'; return 2;
    case 0xC6: sortie[0] = u'A'; sortie[1] = u'E'; return 2;
    case 0x153: sortie[0] = u'o'; sortie[1] = u'e'; return 2;
    case 0x152: sortie[0] = u'O'; sortie[1] = u'E'; return 2;
    default: sortie[0] = c; return 1;
    }
}

// Copies each UTF-16 unit for which the predicate is false. The reserve assumes nothing is
// removed, so appending never reallocates.
template <typename Predicat>
QString retirerSi(const QString& texte, Predicat retirer)
{
    QString resultat;
    resultat.reserve(texte.size());
    for (QChar c : texte) {
        if (!retirer(c.unicode()))
            resultat.append(c);
    }
    return resultat;
}

bool estCaractereInterdit(char16_t c)
{
    return c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|';
}

} // namespace

QTextCodec* codecLatin9()
{
    static QTextCodec* const codec = QTextCodec::codecForName("ISO-8859-15");
    return codec;
}

// Walks the dot-separated parts in pairs. When both parts read as base-10 integers they compare by
// value, so "1.10" against "1.9" gives 10 > 9 and returns 1. When all common parts are equal, the
// side with more parts is higher.
int comparerVersions(const QString& a, const QString& b)
{
    const QStringList partiesA = a.split(u'.');
    const QStringList partiesB = b.split(u'.');
    const qsizetype communes = std::min(partiesA.size(), partiesB.size());
    for (qsizetype i = 0; i < communes; ++i) {
        bool entierA = false;
        bool entierB = false;
        const qlonglong valeurA = partiesA.at(i).toLongLong(&entierA, 10);
        const qlonglong valeurB = partiesB.at(i).toLongLong(&entierB, 10);
        if (entierA && entierB) {
            if (valeurA != valeurB)
                return valeurA > valeurB ? 1 : -1;
            continue;
        }
        // Reached when either part is not an integer, including an empty part from "1..2".
        // Case-sensitive text order then applies, and its result is any negative or positive int
        // rather than -1 or 1, so only the sign is meaningful.
        const int ordre = QString::compare(partiesA.at(i), partiesB.at(i), Qt::CaseSensitive);
        if (ordre != 0)
            return ordre;
    }
    if (partiesA.size() == partiesB.size())
        return 0;
    return partiesA.size() > partiesB.size() ? 1 : -1;
}

// Fills the edit table row by row: a cell is the cheapest of a deletion, an insertion or a
// substitution (cost 0 on equal units), plus, with transpositions, a swap taken from two rows
// back. "ab" against "ba" gives 2 without transpositions and 1 with them, because the last cell
// takes avantDerniere[0] + 1 = 1.
int distanceDamerauLevenshtein(const QString& a, const QString& b, bool transpositions)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    // An empty side costs one insertion per unit of the other.
    if (n == 0)
        return int(m);
    if (m == 0)
        return int(n);

    // Only the rows i-2, i-1 and i of the (n+1) x (m+1) table are ever read, so
    // three rolling rows give the same d[n][m]; short texts stay on the stack.
    QVarLengthArray<int, 3 * 128> lignes(3 * (m + 1));
    // avantDerniere is uninitialised while row 1 is computed; the test i > 1 keeps it unread until
    // it holds row 0.
    int* avantDerniere = lignes.data();
    int* derniere = avantDerniere + (m + 1);
    int* courante = derniere + (m + 1);
    // Row 0: turning an empty prefix of a into the first j units of b takes j insertions.
    for (qsizetype j = 0; j <= m; ++j)
        derniere[j] = int(j);

    const QChar* ca = a.constData();
    const QChar* cb = b.constData();
    for (qsizetype i = 1; i <= n; ++i) {
        courante[0] = int(i);
        for (qsizetype j = 1; j <= m; ++j) {
            const int cout = ca[i - 1] == cb[j - 1] ? 0 : 1;
            int d = std::min({derniere[j] + 1, courante[j - 1] + 1, derniere[j - 1] + cout});
            if (transpositions && i > 1 && j > 1 && ca[i - 1] == cb[j - 2] && ca[i - 2] == cb[j - 1])
                d = std::min(d, avantDerniere[j - 2] + cout);
            courante[j] = d;
        }
        // The oldest row's memory becomes the next current row. That row is fully rewritten from
        // index 0 upward before any of it is read, so after the last pass derniere holds row n.
        int* libre = avantDerniere;
        avantDerniere = derniere;
        derniere = courante;
        courante = libre;
    }
    return derniere[m];
}

// The distance never exceeds the longer length, so the result lies in 0..100: "chat" against
// "chats" gives 100 * (1 - 1/5) = 80. An empty a against a non-empty b gives m / m, hence 0, and
// the empty-b test also keeps two empty texts from dividing by zero.
double similarite(const QString& a, const QString& b, bool transpositions)
{
    if (b.isEmpty())
        return 0.0;
    const double distance = distanceDamerauLevenshtein(a, b, transpositions);
    const double longueur = double(std::max(a.size(), b.size()));
    return 100.0 * (1.0 - distance / longueur);
}

QString normaliserCoordonnee(const QString& texte, int type)
{
    switch (type) {
    case 0: return normaliserTelephone(texte, false);
    case 1: return normaliserTelephone(texte, true);
    case 2: return verifierEmail(texte);
    default: return texte;
    }
}

// The ".." test runs on the untrimmed text. Apart from that, the text is accepted only with an "@"
// and a dot after it, and what is returned is the trimmed address.
QString verifierEmail(const QString& texte)
{
    if (texte.contains(QLatin1String("..")))
        return QString();
    const QString adresse = texte.trimmed();
    const qsizetype arobase = adresse.indexOf(u'@');
    if (arobase < 0)
        return QString();
    const qsizetype point = adresse.mid(arobase + 1).lastIndexOf(u'.');
    if (point < 0)
        return QString();
    // At least two characters after the last dot of the domain.
    if (arobase + point + 3 < adresse.size())
        return adresse;
    return QString();
}

// Strips separators and ASCII blanks, turns a French international prefix into a leading 0, and
// accepts only ten ASCII digits that start with 0 followed by a non-zero digit. "+33 (0)6 12 34 56
// 78" loses its "+", blanks and parentheses to become "330612345678", whose "330" becomes "0",
// giving "0612345678".
QString normaliserTelephone(const QString& texte, bool completer)
{
    QString numero = retirerSi(texte, [](char16_t c) {
        switch (c) {
        case u'-': case u'.': case u'/': case u'_': case u'*':
        case u'(': case u')': case u'[': case u']': case u'+':
        case u'"': case u'\'': case u'~': case 0x02DC:
            return true;
        default:
            return estBlancAscii(c);
        }
    });

    // "330" must be tested before "33", or "3306…" would keep its extra 0 and end up eleven
    // characters long. The "00" forms never start with "33", so their place in the chain does not
    // matter.
    if (numero.startsWith(QLatin1String("330")))
        numero.replace(0, 3, u'0');
    else if (numero.startsWith(QLatin1String("33")))
        numero.replace(0, 2, u'0');
    else if (numero.startsWith(QLatin1String("00330")))
        numero.replace(0, 5, u'0');
    else if (numero.startsWith(QLatin1String("0033")))
        numero.replace(0, 4, u'0');

    const auto queDesChiffres = [](const QString& s) {
        return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return estChiffreAscii(c.unicode()); });
    };
    // Only with completer: nine digits without a leading 0, e.g. "612345678", become "0612345678".
    if (completer && numero.size() == 9 && numero.at(0) != u'0' && queDesChiffres(numero))
        numero.prepend(u'0');

    // A second digit of 0 is refused, so a number still starting "00" after the prefix step yields
    // an empty result.
    if (numero.size() == 10 && numero.at(0) == u'0' && numero.at(1) != u'0' && queDesChiffres(numero))
        return numero;
    return QString();
}

// Folds each unit through plierCaractere; the result can be longer than the text, since a ligature
// gives two letters.
QString supprimerAccents(const QString& texte)
{
    QString resultat;
    resultat.reserve(texte.size());
    char16_t plie[2];
    for (QChar c : texte) {
        const int n = plierCaractere(c.unicode(), plie);
        resultat.append(QChar(plie[0]));
        if (n == 2)
            resultat.append(QChar(plie[1]));
    }
    return resultat;
}

// A non-word unit only marks a pending blank. That blank is written just before the next kept
// unit, and only when the key is not empty, so a run of separators gives one blank and leading or
// trailing runs give none. "  L'Été-Indien !" gives "l ete indien".
QString cleComparaison(const QString& texte)
{
    // One pass doing what folding, "\W" -> blank, simplifying, trimming and
    // lower-casing would do in turn: it runs over every contact and page text.
    QString cle;
    cle.reserve(texte.size() + 4);
    bool blancEnAttente = false;
    char16_t plie[2];
    for (QChar c : texte) {
        const int n = plierCaractere(c.unicode(), plie);
        for (int k = 0; k < n; ++k) {
            char16_t u = plie[k];
            if (!estCaractereMotAscii(u)) {
                blancEnAttente = true;
                continue;
            }
            if (blancEnAttente && !cle.isEmpty())
                cle.append(u' ');
            blancEnAttente = false;
            // Only ASCII capitals are lowered here; folding has already brought accented capitals
            // into that range.
            if (u >= u'A' && u <= u'Z')
                u = char16_t(u + (u'a' - u'A'));
            cle.append(QChar(u));
        }
    }
    return cle;
}

QString supprimerEspaces(const QString& texte)
{
    return retirerSi(texte, estBlancAscii);
}

QString supprimerTirets(const QString& texte)
{
    return retirerSi(texte, [](char16_t c) { return c == u'-'; });
}

QString supprimerCaracteresInterdits(const QString& texte)
{
    return retirerSi(texte, estCaractereInterdit);
}

// Adds "\\", "/" and ":" to the characters that supprimerCaracteresInterdits drops.
QString nettoyerNomFichier(const QString& texte)
{
    return retirerSi(texte, [](char16_t c) {
        return estCaractereInterdit(c) || c == u'\\' || c == u'/' || c == u':';
    });
}

// The ampersand becomes " et " with its blanks, so the words around it stay apart; both angle
// brackets become a blank, and quotes are kept.
QString remplacerCaracteresXml(const QString& texte)
{
    QString resultat = texte;
    resultat.replace(u'&', QLatin1String(" et "));
    resultat.replace(u'>', u' ');
    resultat.replace(u'<', u' ');
    return resultat;
}

bool estCaractereDeControle(char16_t c)
{
    // C0 controls, DEL and the C1 block, so tab, LF and CR count as well.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    switch (c) {
    case 0x061C: // arabic letter mark
    case 0x200E: case 0x200F: // left-to-right and right-to-left marks
    case 0x2028: case 0x2029: // line and paragraph separators
        return true;
    default:
        // Embeddings and overrides (U+202A to U+202E), isolates (U+2066 to U+2069).
        return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    }
}

// Replaces in place on a copy: the substitution is one unit for one, so the length is kept.
QString remplacerCaracteresDeControle(const QString& texte, QChar remplacement)
{
    QString resultat = texte;
    for (QChar& c : resultat) {
        if (estCaractereDeControle(c.unicode()))
            c = remplacement;
    }
    return resultat;
}

QString echapperCaracteresDeControle(const QString& texte)
{
    if (std::none_of(texte.cbegin(), texte.cend(), [](QChar c) { return estCaractereDeControle(c.unicode()); }))
        return texte;
    QString resultat;
    resultat.reserve(texte.size() + 16);
    // Other controls go through number(u, 16), are upper-cased and then left-padded: 0x1B gives
    // "1b", then "1B", then "001B". Any value up to 0xFFFF fits in four digits.
    for (QChar c : texte) {
        const char16_t u = c.unicode();
        if (!estCaractereDeControle(u))
            resultat.append(c);
        else if (u == u'\n')
            resultat.append(QLatin1String("\\n"));
        else if (u == u'\r')
            resultat.append(QLatin1String("\\r"));
        else if (u == u'\t')
            resultat.append(QLatin1String("\\t"));
        else
            resultat.append(QLatin1String("\\u") + QString::number(u, 16).toUpper().rightJustified(4, u'0'));
    }
    return resultat;
}

// Under 1024 the exact count is written without decimals, so 1023 reads "1023 octets". From 1024
// on, the loop divides at least once, so unites[0] is never used there: 1500 gives 1.4648…,
// written "1,46 Ko". Past "To" the value keeps growing instead of moving to another unit.
QString tailleLisible(quint64 octets)
{
    if (octets < 1024)
        return QString::number(octets) + QLatin1String(" octets");

    static const char* const unites[] = {"octets", "Ko", "Mo", "Go", "To"};
    constexpr int derniere = int(std::size(unites)) - 1;
    double valeur = double(octets);
    int unite = 0;
    // Threshold 1000, divisor 1024: 1024000 bytes read "0,98 Mo", not "1000,00 Ko".
    while (valeur >= 1000.0 && unite < derniere) {
        valeur /= 1024.0;
        ++unite;
    }
    // Static and built once; it gives the decimal comma.
    static const QLocale francais(QLocale::French, QLocale::France);
    return francais.toString(valeur, 'f', 2) + u' ' + QLatin1String(unites[unite]);
}

// Counts UTF-8 bytes, not characters, and joins pieces of longueur bytes with CR LF, with none
// after the last piece. The loop needs strictly more than longueur bytes left, so 10 bytes with
// longueur 5 give two pieces and one CR LF. A longueur of 0 or less returns the text unchanged.
QString couperEnLignes(const QString& texte, int longueur)
{
    if (longueur <= 0)
        return texte;
    const QByteArray octets = texte.toUtf8();
    QString resultat;
    qsizetype position = 0;
    while (octets.size() - position > longueur) {
        resultat += QString::fromUtf8(octets.constData() + position, longueur);
        resultat += QLatin1String("\r\n");
        position += longueur;
    }
    resultat += QString::fromUtf8(octets.constData() + position, octets.size() - position);
    return resultat;
}

// Encodes to Latin-9 bytes before escaping, so "é" is one byte and becomes "%E9" rather than two
// UTF-8 escapes.
QString encoderUrl(const QString& texte)
{
    // toPercentEncoding keeps exactly the unreserved set (letters, digits, - . _ ~)
    // and writes upper-case hexadecimal digits.
    return QString::fromLatin1(codecLatin9()->fromUnicode(texte).toPercentEncoding());
}

// Splits on the separator outside quotes and keeps each quoted part whole. With a blank-run
// separator, `a b "c d" e` gives "a", "b", "c d" and "e". Unquoted pieces drop empty parts, but an
// empty quoted part is kept.
QStringList decouperAvecGuillemets(const QString& texte, const QRegularExpression& separateur)
{
    const auto premierGuillemet = [](const QString& s) -> qsizetype {
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (s.at(i) == u'"' || s.at(i) == u'\'')
                return i;
        }
        return -1;
    };

    QStringList parties;
    QString reste = texte;
    qsizetype ouvrant = premierGuillemet(reste);
    while (ouvrant >= 0) {
        parties += reste.left(ouvrant).split(separateur, Qt::SkipEmptyParts);
        const QChar guillemet = reste.at(ouvrant);
        reste.remove(0, ouvrant + 1);
        // A quote closes only on the same sign, so the other sign stays inside. With no closing
        // quote, the opening one is simply dropped and the search goes on in the rest.
        const qsizetype fermant = reste.indexOf(guillemet);
        if (fermant >= 0) {
            parties += reste.left(fermant);
            reste.remove(0, fermant + 1);
        }
        ouvrant = premierGuillemet(reste);
    }
    parties += reste.split(separateur, Qt::SkipEmptyParts);
    return parties;
}
