/*
 * Qt Test suite for the text helpers: version comparison, edit distance and similarity, phone and
 * e-mail normalisation, accent folding, matching keys, character cleanup, readable sizes, line
 * cutting, URL encoding, quoted splitting and control characters. Most checks are data-driven:
 * QTest first runs each _data slot to build a table of named rows, then calls the matching slot
 * once per row, which fetches the columns and compares the helper's output. Two checks instead
 * draw 500 seeded random strings each and hold the fast helpers against slow reference versions in
 * the anonymous namespace. The suite runs without a GUI, and the moc include supplies the slot
 * metadata QTest uses to find the tests.
 */
#include "outils/OutilsFichier.h"
#include "outils/OutilsTexte.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <vector>

namespace {

// The edit distance exactly as the full (n+1) x (m+1) table defines it, to hold
// the rolling-row implementation against.
int distanceReference(const QString& a, const QString& b, bool transpositions)
{
    // d[i][j] holds the distance between the first i characters of a and the first j of b; row 0
    // and column 0 are the cost of inserting or deleting everything. Worked case: "ab" against
    // "ba" with transpositions gives d[2][2] = min(2, d[0][0] + 1) = 1, and 2 without them.
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
    for (qsizetype i = 0; i <= n; ++i)
        d[i][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][j] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            // Characters are compared as UTF-16 units with no folding, so case and accents each
            // count as a difference.
            const int cout = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cout});
            // This is the restricted transposition: it only reaches back to d[i-2][j-2], so a
            // swapped pair is never edited again, and "ca" against "abc" costs 3 rather than 2.
            if (transpositions && i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + cout);
        }
    }
    return d[n][m];
}

// The matching key built step by step with regular expressions of ASCII meaning,
// to hold the one-pass implementation against.
QString cleReference(const QString& texte)
{
    // Static, so the expressions are compiled once for all 500 calls. Without Unicode properties,
    // \W matches anything but ASCII letters, digits and underscore, so letters left unfolded, such
    // as ß, become blanks.
    static const QRegularExpression nonMot(QStringLiteral("\\W"));
    static const QRegularExpression blancs(QStringLiteral("\\s+"));
    // Accents are folded before \W runs; in the other order é would turn into a blank instead of
    // e.
    QString cle = supprimerAccents(texte);
    cle.replace(nonMot, QStringLiteral(" "));
    cle.replace(blancs, QStringLiteral(" "));
    return cle.trimmed().toLower();
}

// Length is uniform from 0 to longueurMax inclusive, because bounded() excludes its upper limit,
// so empty strings are drawn too; each character is picked uniformly by index from the alphabet.
QString aleatoire(QRandomGenerator& hasard, const QString& alphabet, int longueurMax)
{
    const int longueur = int(hasard.bounded(longueurMax + 1));
    QString texte;
    for (int i = 0; i < longueur; ++i)
        texte.append(alphabet.at(hasard.bounded(int(alphabet.size()))));
    return texte;
}

// Reduces any integer to -1, 0 or 1, so the version tests check only the order and not the
// magnitude; for example 7 gives 1 - 0 = 1.
int signe(int valeur)
{
    return (valeur > 0) - (valeur < 0);
}

} // namespace

// Each foo_data slot fills a table that QTest feeds row by row to foo; slots without a _data
// partner run once.
class tst_OutilsTexte : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void comparerVersions_data();
    void comparerVersions();
    void distanceDamerauLevenshtein_data();
    void distanceDamerauLevenshtein();
    void distanceSurTableComplete();
    void similarite_data();
    void similarite();
    void normaliserTelephone_data();
    void normaliserTelephone();
    void verifierEmail_data();
    void verifierEmail();
    void normaliserCoordonnee_data();
    void normaliserCoordonnee();
    void supprimerAccents_data();
    void supprimerAccents();
    void cleComparaison_data();
    void cleComparaison();
    void cleComparaisonSuitLesEtapes();
    void nettoyage_data();
    void nettoyage();
    void tailleLisible_data();
    void tailleLisible();
    void couperEnLignes_data();
    void couperEnLignes();
    void encoderUrl_data();
    void encoderUrl();
    void decouperAvecGuillemets_data();
    void decouperAvecGuillemets();
    void caracteresDeControle_data();
    void caracteresDeControle();
};

void tst_OutilsTexte::comparerVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("signeAttendu");

    // A version must compare equal to itself, whatever value versionProgramme holds.
    QTest::newRow("version du programme avec elle-meme") << versionProgramme << versionProgramme << 0;
    QTest::newRow("2.4.10 > 2.4.9") << "2.4.10" << "2.4.9" << 1;
    QTest::newRow("2.4.9 < 2.4.10") << "2.4.9" << "2.4.10" << -1;
    // A missing part ranks below an explicit 0, so trailing zeros are not ignored.
    QTest::newRow("2.4 < 2.4.0") << "2.4" << "2.4.0" << -1;
    QTest::newRow("2.4.5.0 > 2.4.5") << "2.4.5.0" << "2.4.5" << 1;
    QTest::newRow("1.10 > 1.9") << "1.10" << "1.9" << 1;
    // Numeric parts are compared as numbers, so leading zeros do not count.
    QTest::newRow("zeros en tete egaux") << "1.01" << "1.1" << 0;
    // Non-numeric parts are compared as text, in code-unit order: digits come before letters and
    // uppercase before lowercase.
    QTest::newRow("1.a < 1.b en texte") << "1.a" << "1.b" << -1;
    QTest::newRow("chiffre contre lettre en texte") << "1.9" << "1.a" << -1;
    QTest::newRow("texte sensible a la casse") << "1.A" << "1.a" << -1;
    // An empty part ranks below 0, as does an empty version against "0".
    QTest::newRow("partie vide contre 0") << "1..2" << "1.0.2" << -1;
    QTest::newRow("deux textes vides") << "" << "" << 0;
    QTest::newRow("vide contre 0") << "" << "0" << -1;
}

void tst_OutilsTexte::comparerVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, signeAttendu);
    QCOMPARE(signe(::comparerVersions(a, b)), signeAttendu);
}

void tst_OutilsTexte::distanceDamerauLevenshtein_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("transpositions");
    QTest::addColumn<int>("attendu");

    QTest::newRow("deux vides") << "" << "" << false << 0;
    QTest::newRow("b vide") << "abc" << "" << false << 3;
    QTest::newRow("a vide") << "" << "abc" << false << 3;
    QTest::newRow("egaux") << "Dupont" << "Dupont" << false << 0;
    QTest::newRow("substitution") << "abc" << "abd" << false << 1;
    QTest::newRow("kitten sitting") << "kitten" << "sitting" << false << 3;
    QTest::newRow("permutation sans transpositions") << "ab" << "ba" << false << 2;
    QTest::newRow("permutation avec transpositions") << "ab" << "ba" << true << 1;
    QTest::newRow("permutation au milieu") << "abcdef" << "abdcef" << true << 1;
    QTest::newRow("alignement optimal, pas de double edition") << "ca" << "abc" << true << 3;
    QTest::newRow("accent compte comme une lettre differente") << "é" << "e" << false << 1;
    QTest::newRow("casse comptee") << "A" << "a" << false << 1;
    // Long inputs check that the rolling rows still give the full-table answer at 300 characters:
    // 300 substitutions, then a single one at the end.
    QTest::newRow("longs textes differents") << QString(300, u'a') << QString(300, u'b') << false << 300;
    QTest::newRow("longs textes, une lettre") << QString(QString(299, u'a') + u'b') << QString(300, u'a') << true << 1;
}

void tst_OutilsTexte::distanceDamerauLevenshtein()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, transpositions);
    QFETCH(int, attendu);
    QCOMPARE(::distanceDamerauLevenshtein(a, b, transpositions), attendu);
}

void tst_OutilsTexte::distanceSurTableComplete()
{
    // Fixed seed, so every run draws the same strings and any failure can be reproduced.
    QRandomGenerator hasard(20240305);
    // A small alphabet makes random strings share many characters, which produces matches and
    // adjacent swaps; é and the blank add a non-ASCII letter and a separator.
    const QString alphabet = QStringLiteral("abcé ");
    for (int essai = 0; essai < 500; ++essai) {
        const QString a = aleatoire(hasard, alphabet, 12);
        const QString b = aleatoire(hasard, alphabet, 12);
        // Odd trials test with transpositions and even trials without, 250 of each.
        const bool transpositions = essai % 2 == 1;
        QCOMPARE(::distanceDamerauLevenshtein(a, b, transpositions), distanceReference(a, b, transpositions));
    }
}

void tst_OutilsTexte::similarite_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("transpositions");
    QTest::addColumn<double>("attendu");

    // Two empty strings score 0, not 100, as does any comparison with an empty string.
    QTest::newRow("deux vides") << "" << "" << false << 0.0;
    QTest::newRow("b vide") << "abc" << "" << false << 0.0;
    QTest::newRow("a vide") << "" << "abc" << false << 0.0;
    QTest::newRow("egaux") << "Dupont" << "Dupont" << false << 100.0;
    // Expected values follow 100 * (1 - distance / longer length): abc against abd has distance 1
    // over length 3, about 66.67.
    QTest::newRow("abc abd") << "abc" << "abd" << false << 100.0 * (1.0 - 1.0 / 3.0);
    // Dupont against "Dupond SA": one substitution (t to d) plus three insertions (" SA") gives 4,
    // over a length of 9, about 55.56.
    QTest::newRow("longueurs differentes") << "Dupont" << "Dupond SA" << false << 100.0 * (1.0 - 4.0 / 9.0);
    QTest::newRow("permutation sans transpositions") << "ab" << "ba" << false << 0.0;
    QTest::newRow("permutation avec transpositions") << "ab" << "ba" << true << 50.0;
}

void tst_OutilsTexte::similarite()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, transpositions);
    QFETCH(double, attendu);
    // QCOMPARE on doubles compares fuzzily, so the fractions above need not match to the last bit.
    QCOMPARE(::similarite(a, b, transpositions), attendu);
}

void tst_OutilsTexte::normaliserTelephone_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<bool>("completer");
    QTest::addColumn<QString>("attendu");

    // Accepted numbers come out as ten digits starting with 0; an empty result means the input was
    // refused.
    const QString numero = QStringLiteral("0123456789");
    // The prefixes +33, 0033 and "00 33", with or without a "(0)", are all replaced by the single
    // leading 0.
    QTest::newRow("+33 sans completion") << "+33 1 23 45 67 89" << false << numero;
    QTest::newRow("+33 avec completion") << "+33 1 23 45 67 89" << true << numero;
    QTest::newRow("+33 (0)") << "+33 (0)1 23 45 67 89" << false << numero;
    QTest::newRow("00 33") << "00 33 1 23 45 67 89" << false << numero;
    QTest::newRow("0033 (0)") << "0033 (0)1 23 45 67 89" << false << numero;
    // A bare 33 followed by nine digits is also read as the country code: 33 + 612345678 gives
    // 0612345678.
    QTest::newRow("33 colle") << "33612345678" << false << "0612345678";
    // Nine digits are accepted only when completion is requested and the first digit is not 0; a 0
    // is then added in front.
    QTest::newRow("neuf chiffres sans completion") << "123456789" << false << "";
    QTest::newRow("neuf chiffres avec completion") << "123456789" << true << numero;
    QTest::newRow("neuf chiffres commencant par 0") << "012345678" << true << "";
    QTest::newRow("deux zeros en tete") << "0012345678" << false << "";
    // The listed separators are dropped, including ASCII blanks and both tildes.
    QTest::newRow("separateurs") << "01.23-45/67_89" << false << numero;
    QTest::newRow("crochets etoile guillemets") << "[01]*23\"45'67 89" << false << numero;
    QTest::newRow("tildes") << QString::fromUtf8("01~23\u02DC45 67 89") << false << numero;
    QTest::newRow("blancs ASCII") << "01\t23\n45\r67\v8\f9" << false << numero;
    // The no-break space is not among the accepted separators, so the whole number is refused
    // rather than cleaned.
    QTest::newRow("espace insecable refuse") << QString::fromUtf8("01\u00A023 45 67 89") << false << "";
    QTest::newRow("lettres") << "01234567ab" << false << "";
    QTest::newRow("onze chiffres") << "01234567890" << false << "";
    QTest::newRow("vide") << "" << true << "";
}

void tst_OutilsTexte::normaliserTelephone()
{
    QFETCH(QString, texte);
    QFETCH(bool, completer);
    QFETCH(QString, attendu);
    QCOMPARE(::normaliserTelephone(texte, completer), attendu);
}

void tst_OutilsTexte::verifierEmail_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("attendu");

    // Surrounding blanks, the tab included, are trimmed before the checks and in the returned
    // text.
    QTest::newRow("blancs autour retires") << "  jean@exemple.fr \t" << "jean@exemple.fr";
    QTest::newRow("sans arobase") << "jean.exemple.fr" << "";
    // From these rows, an address needs an @, no ".." anywhere, a dot after the @ and at least two
    // characters after the last dot.
    QTest::newRow("deux points avant l'arobase") << "jean..dupont@exemple.fr" << "";
    QTest::newRow("deux points apres l'arobase") << "jean@exemple..fr" << "";
    QTest::newRow("un seul caractere apres le point") << "jean@exemple.f" << "";
    QTest::newRow("pas de point apres l'arobase") << "jean.d@exemple" << "";
    // Only the last dot counts: ".e" has one character, so ".cd" earlier does not save the
    // address.
    QTest::newRow("dernier point compte") << "a@b.cd.e" << "";
    QTest::newRow("plusieurs points") << "a@b.c.de" << "a@b.c.de";
    // Nothing more is checked, so an empty local part and a dot right after the @ both pass.
    QTest::newRow("partie locale vide acceptee") << "@exemple.fr" << "@exemple.fr";
    QTest::newRow("point juste apres l'arobase") << "jean@.fr" << "jean@.fr";
    QTest::newRow("vide") << "" << "";
}

void tst_OutilsTexte::verifierEmail()
{
    QFETCH(QString, texte);
    QFETCH(QString, attendu);
    QCOMPARE(::verifierEmail(texte), attendu);
}

void tst_OutilsTexte::normaliserCoordonnee_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("attendu");

    // Type 0 goes to phone normalisation without completion, 1 with completion, 2 to e-mail
    // checking; any other value, 3 or -1 here, returns the text untouched, blanks included.
    QTest::newRow("0 telephone") << "+33 1 23 45 67 89" << 0 << "0123456789";
    QTest::newRow("0 sans completion") << "123456789" << 0 << "";
    QTest::newRow("1 avec completion") << "123456789" << 1 << "0123456789";
    QTest::newRow("2 e-mail") << " a@b.fr " << 2 << "a@b.fr";
    QTest::newRow("2 e-mail refuse") << "a@b" << 2 << "";
    QTest::newRow("3 inchange") << " 12 ab " << 3 << " 12 ab ";
    QTest::newRow("-1 inchange") << "x..y" << -1 << "x..y";
}

void tst_OutilsTexte::normaliserCoordonnee()
{
    QFETCH(QString, texte);
    QFETCH(int, type);
    QFETCH(QString, attendu);
    QCOMPARE(::normaliserCoordonnee(texte, type), attendu);
}

void tst_OutilsTexte::supprimerAccents_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("attendu");

    // Accented letters fold to their base letter and keep their case.
    QTest::newRow("a") << "àáâãäå" << "aaaaaa";
    QTest::newRow("A") << "ÀÁÂÃÄÅ" << "AAAAAA";
    QTest::newRow("e") << "èéêë" << "eeee";
    QTest::newRow("E") << "ÈÉÊË" << "EEEE";
    QTest::newRow("i") << "ìíîï" << "iiii";
    QTest::newRow("I") << "ÌÍÎÏ" << "IIII";
    QTest::newRow("o") << "òóôõöø" << "oooooo";
    QTest::newRow("O") << "ÒÓÔÕÖØ" << "OOOOOO";
    QTest::newRow("u") << "ùúûü" << "uuuu";
    QTest::newRow("U") << "ÙÚÛÜ" << "UUUU";
    QTest::newRow("y") << "ýÿ" << "yy";
    QTest::newRow("Y") << "ÝŸ" << "YY";
    QTest::newRow("n N") << "ñÑ" << "nN";
    QTest::newRow("s S") << "šŠ" << "sS";
    QTest::newRow("c C") << "çÇ" << "cC";
    // Ligatures expand to two letters, so the result can be longer than the input.
    QTest::newRow("ligatures") << "æÆœŒ" << "aeAEoeOE";
    // Letters with no fold in the helper (ß, ž, ł, ð, Ð) and the signs × and ÷ are kept unchanged.
    QTest::newRow("non plies") << "ßžłðÐ×÷" << "ßžłðÐ×÷";
    QTest::newRow("ASCII inchange") << "Jean-Paul_2 !" << "Jean-Paul_2 !";
    QTest::newRow("phrase") << "Œuvre à Noël" << "OEuvre a Noel";
    QTest::newRow("vide") << "" << "";
}

void tst_OutilsTexte::supprimerAccents()
{
    QFETCH(QString, texte);
    QFETCH(QString, attendu);
    QCOMPARE(::supprimerAccents(texte), attendu);
}

void tst_OutilsTexte::cleComparaison_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("attendu");

    // Worked case: folding gives "  Et-e  OEuvre", \W turns the dash into a blank, runs of blanks
    // collapse, then trimming and lowercasing give "et e oeuvre".
    QTest::newRow("blancs, tiret, ligature") << "  Ét-é  Œuvre" << "et e oeuvre";
    QTest::newRow("vide") << "" << "";
    QTest::newRow("que des blancs") << " \t \n" << "";
    QTest::newRow("souligne garde") << "Jean_Paul" << "jean_paul";
    // ß has no fold, so as a non-word character it becomes a blank.
    QTest::newRow("lettre non pliee devient blanc") << "Straße" << "stra e";
    QTest::newRow("apostrophe et tirets") << "L'Haÿ-les-Roses" << "l hay les roses";
    QTest::newRow("espace insecable") << QString::fromUtf8("A\u00A0B") << "a b";
    QTest::newRow("tabulation et fin de ligne") << "DUPONT\tJean\n" << "dupont jean";
    // A character outside the basic plane is dropped whole, not as two separate halves, leaving
    // only "x".
    QTest::newRow("hors plan de base") << QString::fromUtf8("\U0001F600x") << "x";
    QTest::newRow("chiffres") << "75001 PARIS" << "75001 paris";
    QTest::newRow("ligature en tete") << "ÆSOP" << "aesop";
    QTest::newRow("ponctuation seule") << "-- !! --" << "";
}

void tst_OutilsTexte::cleComparaison()
{
    QFETCH(QString, texte);
    QFETCH(QString, attendu);
    QCOMPARE(::cleComparaison(texte), attendu);
}

void tst_OutilsTexte::cleComparaisonSuitLesEtapes()
{
    QRandomGenerator hasard(1234);
    // The alphabet mixes ASCII word characters, ASCII and Unicode blanks (tab, no-break space, em
    // space), punctuation, foldable letters, ligatures and the unfolded ß, so every branch of the
    // one-pass key meets the reference.
    const QString alphabet = QString::fromUtf8("aZ_9 \t-'éÉœŒßÿŸ\u00A0.\u2003Ø");
    for (int essai = 0; essai < 500; ++essai) {
        const QString texte = aleatoire(hasard, alphabet, 16);
        QCOMPARE(::cleComparaison(texte), cleReference(texte));
    }
}

void tst_OutilsTexte::nettoyage_data()
{
    QTest::addColumn<int>("fonction");
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("attendu");

    // The order of these values must match the case labels in nettoyage(); they are stored as int
    // because the column is declared int.
    enum { Espaces, Tirets, Interdits, NomFichier, Xml };
    const QString interdits = QStringLiteral("a*b?c\"d<e>f|g\\h/i:j");
    // Only ASCII blanks are removed; the next row shows a no-break space kept.
    QTest::newRow("espaces ASCII") << int(Espaces) << " a \tb\nc\r\v\f " << "abc";
    QTest::newRow("espaces: insecable garde") << int(Espaces) << QString::fromUtf8("a\u00A0b") << QString::fromUtf8("a\u00A0b");
    QTest::newRow("tirets") << int(Tirets) << "Jean-Pierre--X" << "JeanPierreX";
    QTest::newRow("caracteres interdits") << int(Interdits) << interdits << "abcdefg\\h/i:j";
    QTest::newRow("nom de fichier") << int(NomFichier) << interdits << "abcdefghij";
    // & becomes " et ", and < and > each become a blank: "A & B <c>" gives "A  et  B  c ".
    QTest::newRow("xml") << int(Xml) << "A & B <c>" << "A  et  B  c ";
}

void tst_OutilsTexte::nettoyage()
{
    QFETCH(int, fonction);
    QFETCH(QString, texte);
    QFETCH(QString, attendu);
    QString obtenu;
    // The default branch covers Xml (4) and any other value.
    switch (fonction) {
    case 0: obtenu = supprimerEspaces(texte); break;
    case 1: obtenu = supprimerTirets(texte); break;
    case 2: obtenu = supprimerCaracteresInterdits(texte); break;
    case 3: obtenu = nettoyerNomFichier(texte); break;
    default: obtenu = remplacerCaracteresXml(texte); break;
    }
    QCOMPARE(obtenu, attendu);
}

void tst_OutilsTexte::tailleLisible_data()
{
    QTest::addColumn<quint64>("octets");
    QTest::addColumn<QString>("attendu");

    // The group separator is read from the French locale instead of written out, so the
    // expectation follows whatever locale data Qt supplies.
    const QString groupe = QLocale(QLocale::French, QLocale::France).groupSeparator();
    // Below 1024 the size stays in bytes with no decimals, 1000 included.
    QTest::newRow("0") << quint64(0) << "0 octets";
    QTest::newRow("1000 reste en octets") << quint64(1000) << "1000 octets";
    QTest::newRow("1023") << quint64(1023) << "1023 octets";
    QTest::newRow("1024") << quint64(1024) << "1,00 Ko";
    // 1535 / 1024 = 1.499..., shown with two decimals and a French comma as 1,50.
    QTest::newRow("1535") << quint64(1535) << "1,50 Ko";
    QTest::newRow("1048576") << quint64(1048576) << "1,00 Mo";
    // Above bytes, a value of 1000 already moves to the next unit: 1000 Ko is 1024000 / 1048576 =
    // 0.977 Mo, shown as 0,98 Mo.
    QTest::newRow("1024000 seuil 1000") << quint64(1024000) << "0,98 Mo";
    QTest::newRow("1000 Mo en Go") << quint64(1048576000) << "0,98 Go";
    QTest::newRow("1 To") << quint64(1099511627776ULL) << "1,00 To";
    // To is the last unit, so 1024 To stays in To and shows a group separator: "1 024,00 To".
    QTest::newRow("derniere unite") << quint64(1024ULL * 1099511627776ULL) << QString("1" + groupe + "024,00 To");
}

void tst_OutilsTexte::tailleLisible()
{
    QFETCH(quint64, octets);
    QFETCH(QString, attendu);
    QCOMPARE(::tailleLisible(octets), attendu);
}

void tst_OutilsTexte::couperEnLignes_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<int>("longueur");
    QTest::addColumn<QString>("attendu");

    const QString l64(64, u'a');
    // 130 characters at width 64 give two full lines and a remainder of 2, joined by CR LF with
    // none at the end.
    QTest::newRow("130 caracteres") << QString(130, u'a') << 64 << QString(l64 + "\r\n" + l64 + "\r\naa");
    QTest::newRow("exactement 64") << l64 << 64 << l64;
    QTest::newRow("128") << QString(128, u'a') << 64 << QString(l64 + "\r\n" + l64);
    QTest::newRow("vide") << "" << 64 << "";
    // The width counts UTF-8 bytes: a is 1 and é is 2, so "aé" fills 3 and b starts a new line.
    QTest::newRow("coupe en octets UTF-8") << "aéb" << 3 << "aé\r\nb";
    // With a width of 2, each two-byte é fills a line and is kept whole.
    QTest::newRow("caracteres de deux octets") << "éé" << 2 << "é\r\né";
    // Deliberate: a length of 0 or less (the system always passes 64) leaves
    // the text whole rather than cutting forever.
    QTest::newRow("largeur nulle") << "abcdef" << 0 << "abcdef";
    QTest::newRow("largeur negative") << "abcdef" << -3 << "abcdef";
}

void tst_OutilsTexte::couperEnLignes()
{
    QFETCH(QString, texte);
    QFETCH(int, longueur);
    QFETCH(QString, attendu);
    QCOMPARE(::couperEnLignes(texte, longueur), attendu);
}

void tst_OutilsTexte::encoderUrl_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("attendu");

    // The unreserved characters of RFC 3986 pass unchanged; every other byte becomes %XX in
    // uppercase hex.
    QTest::newRow("non reserves gardes") << "abcXYZ019-._~" << "abcXYZ019-._~";
    QTest::newRow("blanc et signes") << "a b&c=d" << "a%20b%26c%3Dd";
    QTest::newRow("chemin") << "/?#+" << "%2F%3F%23%2B";
    // The text is encoded in ISO-8859-15 rather than UTF-8, so é, € and Œ each become a single
    // byte.
    QTest::newRow("ISO-8859-15") << "é€Œ" << "%E9%A4%BC";
    // A character the charset cannot hold becomes ?, which is then encoded as %3F.
    QTest::newRow("hors ISO-8859-15") << "Ω" << "%3F";
    QTest::newRow("vide") << "" << "";
}

void tst_OutilsTexte::encoderUrl()
{
    QFETCH(QString, texte);
    QFETCH(QString, attendu);
    QCOMPARE(::encoderUrl(texte), attendu);
}

void tst_OutilsTexte::decouperAvecGuillemets_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("separateur");
    QTest::addColumn<QStringList>("attendu");

    // Quotes are removed and protect the separators inside them; the empty field between ";;" is
    // dropped.
    QTest::newRow("guillemets doubles") << "a;\"b;c\";;d" << ";" << QStringList{"a", "b;c", "d"};
    QTest::newRow("guillemets simples") << "a;'b;c';d" << ";" << QStringList{"a", "b;c", "d"};
    // An empty quoted field, by contrast, is kept as an empty string.
    QTest::newRow("guillemets vides gardes") << "a;\"\";b" << ";" << QStringList{"a", "", "b"};
    // An unclosed quote is dropped, and splitting goes on as if it were absent.
    QTest::newRow("guillemet jamais ferme") << "a;\"b;c" << ";" << QStringList{"a", "b", "c"};
    // A closing quote ends the field, so the text right after it starts a new one.
    QTest::newRow("texte apres le guillemet fermant") << "\"x\"y;z" << ";" << QStringList{"x", "y", "z"};
    // The other kind of quote is plain text inside a quoted field.
    QTest::newRow("apostrophe entre guillemets") << "\"l'eau\";x" << ";" << QStringList{"l'eau", "x"};
    // The separator is a regular expression, so \s+ treats any run of blanks as one separator.
    QTest::newRow("blancs comme separateur") << "un  \"deux trois\"  quatre" << "\\s+"
                                             << QStringList{"un", "deux trois", "quatre"};
    QTest::newRow("vide") << "" << ";" << QStringList{};
    QTest::newRow("que des separateurs") << ";;;" << ";" << QStringList{};
}

void tst_OutilsTexte::decouperAvecGuillemets()
{
    QFETCH(QString, texte);
    QFETCH(QString, separateur);
    QFETCH(QStringList, attendu);
    // The separator column holds a pattern string and is only turned into a QRegularExpression
    // here.
    QCOMPARE(::decouperAvecGuillemets(texte, QRegularExpression(separateur)), attendu);
}

// Names of received files reach file names and trace lines: what would break
// a line, move the terminal or turn the text's direction is replaced in a
// file name and written visibly in a trace line.
void tst_OutilsTexte::caracteresDeControle_data()
{
    // Each row has two expectations: the text with every such character replaced by '_', and the
    // text with it written as an escape.
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("remplace");
    QTest::addColumn<QString>("echappe");
    QTest::newRow("saut de ligne") << "a\nb" << "a_b" << "a\\nb";
    QTest::newRow("retour chariot et saut de ligne")
        << "lettre.pdf\r\n2024-03-05T14:07:09\t- faux" << "lettre.pdf__2024-03-05T14:07:09_- faux"
        << "lettre.pdf\\r\\n2024-03-05T14:07:09\\t- faux";
    QTest::newRow("echappement") << "\x1b[2Jx" << "_[2Jx" << "\\u001B[2Jx";
    // The NUL is appended as QChar(0); DEL is handled like the other controls.
    QTest::newRow("NUL et DEL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b\x7f") << "a_b_"
                                << "a\\u0000b\\u007F";
    QTest::newRow("C1") << QStringLiteral("a\u0085b\u009bc") << "a_b_c" << "a\\u0085b\\u009Bc";
    QTest::newRow("inversion droite-gauche") << QStringLiteral("facture\u202Efdp.exe") << "facture_fdp.exe"
                                             << "facture\\u202Efdp.exe";
    // Each of the eleven direction marks and overrides becomes one underscore, followed by x.
    QTest::newRow("autres forcages de direction")
        << QStringLiteral("\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061Cx") << "___________x"
        << "\\u202A\\u202B\\u202C\\u202D\\u2066\\u2067\\u2068\\u2069\\u200E\\u200F\\u061Cx";
    QTest::newRow("separateurs de ligne et de paragraphe") << QStringLiteral("a\u2028b\u2029c") << "a_b_c"
                                                           << "a\\u2028b\\u2029c";
    // Accented letters, °, ✓ and the backslash are left as they are in both forms.
    QTest::newRow("texte ordinaire garde") << QStringLiteral("Élodie Dupré, n° 3 \\ été ✓.pdf")
                                           << QStringLiteral("Élodie Dupré, n° 3 \\ été ✓.pdf")
                                           << QStringLiteral("Élodie Dupré, n° 3 \\ été ✓.pdf");
    // The surrogate pair of a character outside the basic plane is kept intact rather than treated
    // as two stray units.
    QTest::newRow("caractere hors du plan de base garde") << QStringLiteral("\U0001F600.txt")
                                                           << QStringLiteral("\U0001F600.txt")
                                                           << QStringLiteral("\U0001F600.txt");
    QTest::newRow("vide") << "" << "" << "";
}

void tst_OutilsTexte::caracteresDeControle()
{
    QFETCH(QString, texte);
    QFETCH(QString, remplace);
    QFETCH(QString, echappe);
    // The replacement character is passed in explicitly, here '_'.
    QCOMPARE(remplacerCaracteresDeControle(texte, QLatin1Char('_')), remplace);
    QCOMPARE(echapperCaracteresDeControle(texte), echappe);
}

// Creates a QCoreApplication rather than a GUI one; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_OutilsTexte)
#include "tst_OutilsTexte.moc"
