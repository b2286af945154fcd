/*
 * Checks the X509 text helpers through Qt Test data-driven slots: each _data slot fills a table of
 * rows, and its paired slot fetches one row at a time and compares the helper's result with it.
 * The rows cover finding escape sequences in two forms, form A with a backslash prefix and form B
 * without it. They also cover decoding hex pairs as UTF-8, UTF-16 or Latin-9, decoding a whole
 * text, and matching a plain field against an escaped certificate subject. A local helper flattens
 * the found sequences into one string, so a single comparison covers all three parallel lists.
 */
#include "outils/OutilsX509.h"

#include <QTest>

namespace {

// "position,longueur,paires" per sequence, joined by " ; ".
QString decrire(const SequencesEchappees& s)
{
    // Reads positions, lengths and bytes at the same index, so the three lists in
    // SequencesEchappees have to be the same length.
    QStringList morceaux;
    for (qsizetype k = 0; k < s.positions.size(); ++k)
        morceaux << QStringLiteral("%1,%2,%3").arg(s.positions.at(k)).arg(s.longueurs.at(k)).arg(s.octets.at(k));
    return morceaux.join(QStringLiteral(" ; "));
}

} // namespace

class tst_OutilsX509 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trouverSequencesEchappees_data();
    void trouverSequencesEchappees();
    void decoderOctetsUtf8_data();
    void decoderOctetsUtf8();
    void decoderOctetsUtf16_data();
    void decoderOctetsUtf16();
    void decoderSequencesLatin9_data();
    void decoderSequencesLatin9();
    void decoderEchappementsX509_data();
    void decoderEchappementsX509();
    void comparerChampX509_data();
    void comparerChampX509();
};

void tst_OutilsX509::trouverSequencesEchappees_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<bool>("formeA");
    QTest::addColumn<QString>("attendu");

    // Positions count from the start of the escape. "CN=R" fills indexes 0 to 3, so the first
    // prefix is at 4, and two four-character escapes give length 8. The bytes keep the case they
    // had in the text.
    QTest::newRow("A: deux octets") << "CN=R\\xC3\\xA9MI" << true << "4,8,C3:A9";
    QTest::newRow("A: minuscules") << "R\\xc3\\xa9" << true << "1,8,c3:a9";
    // Two runs split by one plain letter stay separate: the first covers 0 to 7, "t" is at 8, and
    // the second starts at 9.
    QTest::newRow("A: deux suites") << "\\xC3\\xA9t\\xC3\\xA8" << true << "0,8,C3:A9 ; 9,8,C3:A8";
    // A prefix followed by a single hex digit is not a sequence, so nothing is found.
    QTest::newRow("A: un seul chiffre") << "R\\xC" << true << "";
    QTest::newRow("A: sans echappement") << "DUPONT" << true << "";
    // Form B escapes are three characters long, so two of them after "R" give position 1 and
    // length 6. The next row expects lowercase digits not to count in this form.
    QTest::newRow("B: deux octets") << "RxC3xA9MI" << false << "1,6,C3:A9";
    QTest::newRow("B: minuscules ignorees") << "Rxc3xa9" << false << "";
    QTest::newRow("B: suite de trois") << "xE2x82xAC" << false << "0,9,E2:82:AC";
}

void tst_OutilsX509::trouverSequencesEchappees()
{
    QFETCH(QString, texte);
    QFETCH(bool, formeA);
    QFETCH(QString, attendu);
    // The prefix and its digit set are passed together, so one finder serves both forms.
    const SequencesEchappees s = formeA
        ? ::trouverSequencesEchappees(texte, prefixeEchappementA, chiffresEchappementA)
        : ::trouverSequencesEchappees(texte, prefixeEchappementB, chiffresEchappementB);
    QCOMPARE(decrire(s), attendu);
}

void tst_OutilsX509::decoderOctetsUtf8_data()
{
    QTest::addColumn<QString>("paires");
    QTest::addColumn<QString>("attendu");

    QTest::newRow("e accent aigu") << "C3:A9" << "é";
    QTest::newRow("euro sur trois octets") << "E2:82:AC" << "€";
    QTest::newRow("ASCII") << "41:42" << "AB";
    // A byte that is not valid UTF-8 on its own gives the replacement character instead of being
    // dropped.
    QTest::newRow("octet invalide") << "E9" << "\uFFFD";
    // Control characters are removed after decoding. In the next row the element that is not hex
    // is read as byte 0 and removed like them, which leaves "A".
    QTest::newRow("controle retire") << "0A:41:1F" << "A";
    QTest::newRow("element non hexadecimal lu 0") << "ZZ:41" << "A";
    QTest::newRow("vide") << "" << "";
}

void tst_OutilsX509::decoderOctetsUtf8()
{
    QFETCH(QString, paires);
    QFETCH(QString, attendu);
    QCOMPARE(::decoderOctetsUtf8(paires), attendu);
}

void tst_OutilsX509::decoderOctetsUtf16_data()
{
    QTest::addColumn<QString>("paires");
    QTest::addColumn<QString>("attendu");

    // Elements are taken two at a time, as the high and then the low byte of one UTF-16 unit.
    QTest::newRow("e accent aigu") << "00:E9" << "é";
    QTest::newRow("deux unites") << "00:E9:00:74" << "ét";
    QTest::newRow("euro") << "20:AC" << "€";
    // An odd element left at the end forms a unit on its own, here 0x41.
    QTest::newRow("dernier element seul") << "00:E9:41" << "éA";
    QTest::newRow("controle retire") << "00:0A:00:41" << "A";
    QTest::newRow("vide") << "" << "";
}

void tst_OutilsX509::decoderOctetsUtf16()
{
    QFETCH(QString, paires);
    QFETCH(QString, attendu);
    QCOMPARE(::decoderOctetsUtf16(paires), attendu);
}

void tst_OutilsX509::decoderSequencesLatin9_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("attendu");

    // Each escape stands for one Latin-9 byte, decoded in place while the plain letters around it
    // stay.
    QTest::newRow("e accent aigu") << "R\\xE9MI" << "RéMI";
    QTest::newRow("euro et OE de Latin-9") << "\\xA4 \\xBCUVRE" << "€ ŒUVRE";
    QTest::newRow("controles retires") << "\\x0A\\x41B" << "AB";
    QTest::newRow("plusieurs suites") << "\\xC9T\\xC9" << "ÉTÉ";
    QTest::newRow("sans echappement") << "DUPONT" << "DUPONT";
}

void tst_OutilsX509::decoderSequencesLatin9()
{
    QFETCH(QString, texte);
    QFETCH(QString, attendu);
    // The Latin-9 decoder works from the sequences found by the form A finder, so the two are
    // tested together here.
    const SequencesEchappees s = ::trouverSequencesEchappees(texte, prefixeEchappementA, chiffresEchappementA);
    QCOMPARE(::decoderSequencesLatin9(texte, s), attendu);
}

void tst_OutilsX509::decoderEchappementsX509_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("attendu");

    // Runs of escapes are decoded as UTF-8 and put back into the surrounding text.
    QTest::newRow("deux octets UTF-8") << "CN=R\\xC3\\xA9MI DUPONT" << "CN=RéMI DUPONT";
    QTest::newRow("plusieurs lettres") << "\\xC3\\xA9l\\xC3\\xA8ne" << "élène";
    QTest::newRow("meme lettre repetee") << "\\xC3\\xA9t\\xC3\\xA9" << "été";
    QTest::newRow("sans echappement") << "CN=Jean DUPONT" << "CN=Jean DUPONT";
    // The last two rows pin what a lone escape gives: at the end of the text, the replacement
    // character; when four characters follow it, the result keeps only "R".
    QTest::newRow("echappement seul en fin") << "ABC\\xE9" << "ABC\uFFFD";
    QTest::newRow("echappement seul prend les quatre suivants") << "R\\xE9MILE" << "R";
}

void tst_OutilsX509::decoderEchappementsX509()
{
    QFETCH(QString, texte);
    QFETCH(QString, attendu);
    QCOMPARE(::decoderEchappementsX509(texte), attendu);
}

void tst_OutilsX509::comparerChampX509_data()
{
    QTest::addColumn<QString>("champ");
    QTest::addColumn<QString>("sujet");
    QTest::addColumn<bool>("attendu");

    // An empty field matches any subject.
    QTest::newRow("champ vide") << "" << "CN=X" << true;
    // The field matches whatever its case, and the subject may carry it in either escape form,
    // decoded in the encodings the rows below list.
    QTest::newRow("A en UTF-8") << "Rémi" << "CN=R\\xC3\\xA9MI DUPONT" << true;
    QTest::newRow("A en UTF-8 minuscules") << "Rémi" << "CN=R\\xc3\\xa9mi" << true;
    QTest::newRow("A en Latin-9") << "Rémi" << "CN=R\\xE9MI" << true;
    QTest::newRow("A en Latin-9 seulement") << "Œuvre" << "O=\\xBCUVRE" << true;
    QTest::newRow("A en UTF-16") << "Štefan" << "CN=\\x01\\x60TEFAN" << true;
    QTest::newRow("B en UTF-8") << "Hélène" << "CN=HxC3xA9LxC3xA8NE" << true;
    QTest::newRow("B en Latin-9") << "Hélène" << "CN=HxE9LxE8NE" << true;
    QTest::newRow("sans echappement") << "Dupont" << "CN=Jean DUPONT,O=Etude" << true;
    // Hyphens in the field and spaces in the subject do not stop a match, and the field only has
    // to appear somewhere in the subject.
    QTest::newRow("tirets et blancs ignores") << "Jean-Pierre" << "CN=JEAN PIERRE MARTIN" << true;
    QTest::newRow("accent du champ plie") << "René" << "CN=RENE" << true;
    QTest::newRow("absent") << "Martin" << "CN=Jean DUPONT" << false;
    // A decoded accented letter has to match the field's letter; a different accent gives false.
    QTest::newRow("autre lettre accentuee") << "Rémi" << "CN=R\\xC3\\xB6MI" << false;
}

void tst_OutilsX509::comparerChampX509()
{
    QFETCH(QString, champ);
    QFETCH(QString, sujet);
    QFETCH(bool, attendu);
    QCOMPARE(::comparerChampX509(champ, sujet), attendu);
}

// Generates a main that runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_OutilsX509)
#include "tst_OutilsX509.moc"
