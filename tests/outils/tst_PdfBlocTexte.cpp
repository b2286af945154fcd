// Text blocks: paragraphs, wrapping, alignments and the "..." cut, checked in
// the block's lines and in the written PDF read back.
#include "DossierDonneesTest.h"
#include "LecteurPdfTest.h"

#include "outils/PdfBlocTexte.h"
#include "outils/PdfDocument.h"
#include "outils/PdfPage.h"

#include <QTest>

#include <memory>

namespace
{
const float X = 50.0f;
const float Y = 700.0f;
// Line spacing put on the page before each block is made; the built lines carry it, and printing
// steps down by it once per line.
const float INTERLIGNE = 12.0f;
const QString HELVETICA = QStringLiteral("Helvetica");
// Words are separated by single spaces only, so joining the wrapped lines with one space must give
// back exactly this text.
const QString PARAGRAPHE = QStringLiteral("Le destinataire a presente une piece d'identite en cours de validite "
                                          "et son adresse a ete verifiee par le guichet");
} // namespace

class TestPdfBlocTexte : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    PdfDocument m_document;
    std::unique_ptr<PdfPage> m_page;

    // The page's line spacing is set first so the block's lines pick it up; the font and size here
    // match largeur() below, so widths measured there agree with the block's own.
    std::unique_ptr<PdfBlocTexte> bloc(float largeur, float interligne = INTERLIGNE)
    {
        m_page->setInterligne(interligne);
        return std::make_unique<PdfBlocTexte>(HELVETICA, 10.0f, largeur, HELVETICA, m_page.get());
    }

    // Measures in Helvetica 10 like the block, inside a saved and restored state so the page's
    // current font is left as it was; e.g. the width of "Anticonstitution" plus one point makes a
    // block that just holds that piece.
    float largeur(const QString& texte)
    {
        m_page->sauverEtat();
        m_page->setPolice(HELVETICA, 10.0f);
        const float l = m_page->largeurTexte(PdfDocument::encoder(texte));
        m_page->restaurerEtat();
        return l;
    }

    // Saves the whole document under the same file name each time, overwriting the previous one,
    // then opens it with the test reader; it is called only after printing.
    std::unique_ptr<LecteurPdfTest> relire()
    {
        const QString chemin = m_dossier->fichier(QStringLiteral("bloc.pdf"));
        m_document.enregistrer(chemin);
        return std::make_unique<LecteurPdfTest>(chemin);
    }

    // Decodes each word of the line from the document's byte encoding back to text, in order.
    static QStringList textes(const PdfBlocTexte::Ligne& ligne)
    {
        QStringList resultat;
        for (const PdfBlocTexte::Mot& mot : ligne.mots)
            resultat << PdfDocument::decoder(mot.texte);
        return resultat;
    }

    // Left and right edges of a printed line, in page points.
    static QPair<double, double> bords(const QList<LecteurPdfTest::Mot>& ligne)
    {
        // The line must hold at least one word: first() and last() are taken without a check.
        return {ligne.first().boite.left(), ligne.last().boite.right()};
    }

private Q_SLOTS:
    // Each test function gets a new folder, document and A4 page, so nothing drawn by one test
    // reaches another's file.
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        // The handle made with the test object is freed before it is replaced.
        m_document.liberer();
        m_document = PdfDocument();
        // The page pointer from ajouterPage is owned by m_page from here on.
        m_page.reset(m_document.ajouterPage());
        m_page->setTaille(PdfPage::FORMAT_A4, PdfPage::PORTRAIT);
    }

    void cleanup()
    {
        // The page is released before the document it came from is freed, then the folder goes.
        m_page.reset();
        m_document.liberer();
        m_dossier.reset();
    }

    void lignesEtMots_data()
    {
        // Columns: the text added, the words expected on each line in order, and for each line
        // whether it is closed.
        QTest::addColumn<QString>("texte");
        QTest::addColumn<QList<QStringList>>("lignes");
        QTest::addColumn<QList<bool>>("fermees");
        QTest::newRow("un mot") << QStringLiteral("abc") << QList<QStringList>{{QStringLiteral("abc")}}
                                << QList<bool>{false};
        // A trailing blank is kept as a word of its own rather than dropped.
        QTest::newRow("blanc final: second mot") << QStringLiteral("abc ")
                                                 << QList<QStringList>{{QStringLiteral("abc"), QStringLiteral(" ")}}
                                                 << QList<bool>{false};
        QTest::newRow("blancs initiaux retires") << QStringLiteral("   abc")
                                                 << QList<QStringList>{{QStringLiteral("abc")}} << QList<bool>{false};
        // Two newlines in a row give an empty line between; each line ended by a newline is closed
        // and only the last stays open.
        QTest::newRow("deux sauts: ligne vide") << QStringLiteral("un\n\ntrois")
                                                << QList<QStringList>{{QStringLiteral("un")}, {},
                                                                      {QStringLiteral("trois")}}
                                                << QList<bool>{true, true, false};
        // A carriage return is not a line break: it stays inside the word.
        QTest::newRow("retour chariot garde") << QStringLiteral("a\rb")
                                              << QList<QStringList>{{QStringLiteral("a\rb")}} << QList<bool>{false};
        // With the width set in lignesEtMots, the word is cut just after "Anticonstitution"; the
        // cut line is closed and the rest goes on an open next line.
        QTest::newRow("mot plus large que le bloc coupe")
            << QStringLiteral("Anticonstitutionnellement")
            << QList<QStringList>{{QStringLiteral("Anticonstitution")}, {QStringLiteral("nellement")}}
            << QList<bool>{true, false};
    }

    void lignesEtMots()
    {
        QFETCH(QString, texte);
        QFETCH(QList<QStringList>, lignes);
        QFETCH(QList<bool>, fermees);
        // One point wider than "Anticonstitution", so that piece fits and one more letter would
        // not; the other rows' texts are short enough for one line.
        std::unique_ptr<PdfBlocTexte> b = bloc(largeur(QStringLiteral("Anticonstitution")) + 1.0f);
        b->ajouterTexte(texte);
        QList<QStringList> obtenues;
        QList<bool> obtenuesFermees;
        // getLignes gives the built lines, so no printing is needed to check them.
        for (const PdfBlocTexte::Ligne& ligne : b->getLignes()) {
            obtenues << textes(ligne);
            obtenuesFermees << ligne.fermee;
        }
        QCOMPARE(obtenues, lignes);
        QCOMPARE(obtenuesFermees, fermees);
    }

    // A second call continues the open line: each call's text stays one word, spaces included, and
    // the leading blank of " Dupont" is kept, unlike the leading blanks dropped from "   abc" at
    // the start of the block.
    void appelsSuccessifsSurLaMemeLigne()
    {
        std::unique_ptr<PdfBlocTexte> b = bloc(500);
        b->ajouterTexte(QStringLiteral("Nom :"));
        b->ajouterTexte(QStringLiteral(" Dupont"));
        QCOMPARE(b->getLignes().size(), 1);
        QCOMPARE(textes(b->getLignes().first()), (QStringList{QStringLiteral("Nom :"), QStringLiteral(" Dupont")}));
    }

    // At 150 points the paragraph wraps on at least three lines, each held as a single word of its
    // text, with no blank at either end and no wider than the block.
    void retourALaLigne()
    {
        const float l = 150.0f;
        std::unique_ptr<PdfBlocTexte> b = bloc(l);
        b->ajouterTexte(PARAGRAPHE);
        const QList<PdfBlocTexte::Ligne>& lignes = b->getLignes();
        QVERIFY(lignes.size() >= 3);
        QStringList mots;
        for (qsizetype i = 0; i < lignes.size(); ++i) {
            const PdfBlocTexte::Ligne& ligne = lignes.at(i);
            QCOMPARE(ligne.mots.size(), 1);
            // Only the last line is open: i + 1 < size is false for it alone.
            QCOMPARE(ligne.fermee, i + 1 < lignes.size());
            QCOMPARE(ligne.interligne, INTERLIGNE);
            const QString texte = PdfDocument::decoder(ligne.mots.first().texte);
            QVERIFY2(!texte.startsWith(QLatin1Char(' ')) && !texte.endsWith(QLatin1Char(' ')), qPrintable(texte));
            QVERIFY(ligne.mots.first().largeur <= l);
            mots << texte;
        }
        // One space between lines gives the paragraph back, so each break dropped exactly one
        // blank and no text was lost.
        QCOMPARE(mots.join(QLatin1Char(' ')), PARAGRAPHE);

        // imprimer returns the y below the last line: with three lines, 700 - 3 * 12 = 664.
        const float yFinal = b->imprimer(X, Y, PdfPage::GAUCHE);
        QCOMPARE(yFinal, Y - INTERLIGNE * lignes.size());
        std::unique_ptr<LecteurPdfTest> pdf = relire();
        QCOMPARE(pdf->textesLignes(), mots);
        const QList<QList<LecteurPdfTest::Mot>> imprimees = pdf->lignes();
        for (qsizetype i = 0; i < imprimees.size(); ++i) {
            // Left alignment puts every printed line at X, within half a point of the reader's
            // box.
            QVERIFY(std::abs(bords(imprimees.at(i)).first - X) < 0.5);
            // The reader's y grows downward, so each line's bottom lies one spacing below the one
            // before, compared after rounding.
            if (i > 0)
                QCOMPARE(qRound(imprimees.at(i).first().boite.bottom() - imprimees.at(i - 1).first().boite.bottom()),
                         qRound(INTERLIGNE));
        }
    }

    void alignements_data()
    {
        // Columns: the alignment code and whether each line but the last touches the left edge X
        // and the right edge X + 150.
        QTest::addColumn<int>("alignement");
        QTest::addColumn<bool>("bordGaucheAuDebut");
        QTest::addColumn<bool>("bordDroitALaFin");
        QTest::newRow("gauche") << int(PdfPage::GAUCHE) << true << false;
        QTest::newRow("droite") << int(PdfPage::DROITE) << false << true;
        QTest::newRow("justifie") << int(PdfPage::JUSTIFIE) << true << true;
        // A code with no alignment behind it prints as left alignment.
        QTest::newRow("inconnu: a gauche") << 7 << true << false;
    }

    // Every line but the last: justification widens the closed lines up to the
    // block's right edge; the last line keeps its natural width.
    void alignements()
    {
        QFETCH(int, alignement);
        QFETCH(bool, bordGaucheAuDebut);
        QFETCH(bool, bordDroitALaFin);
        const float l = 150.0f;
        std::unique_ptr<PdfBlocTexte> b = bloc(l);
        b->ajouterTexte(PARAGRAPHE);
        b->imprimer(X, Y, alignement);
        const QList<QList<LecteurPdfTest::Mot>> lignes = relire()->lignes();
        // The printed lines match the built ones in count, so no line was merged or split on the
        // way.
        QCOMPARE(lignes.size(), b->getLignes().size());
        for (qsizetype i = 0; i + 1 < lignes.size(); ++i) {
            const auto [gauche, droite] = bords(lignes.at(i));
            QCOMPARE(std::abs(gauche - X) < 0.5, bordGaucheAuDebut);
            QCOMPARE(std::abs(droite - (X + l)) < 0.5, bordDroitALaFin);
        }
        const auto [gauche, droite] = bords(lignes.last());
        // Whatever the alignment, the last line's printed width, rounded, equals the width
        // measured for its single word.
        const double naturelle = b->getLignes().last().mots.first().largeur;
        QCOMPARE(qRound(droite - gauche), qRound(naturelle));
    }

    void centre()
    {
        // A 300-point block: its middle is X + 150, where the printed text's midpoint must fall.
        std::unique_ptr<PdfBlocTexte> b = bloc(300);
        b->ajouterTexte(QStringLiteral("au centre"));
        b->imprimer(X, Y, PdfPage::CENTRE);
        const auto [gauche, droite] = bords(relire()->lignes().first());
        QCOMPARE(qRound((gauche + droite) / 2), qRound(X + 150));
    }

    void lignesLimitees()
    {
        const float l = 150.0f;
        std::unique_ptr<PdfBlocTexte> b = bloc(l);
        b->ajouterTexte(PARAGRAPHE);
        QVERIFY(b->getLignes().size() >= 2);
        // A limit of one line prints only the first and lowers y by one spacing; the trace file
        // gets an entry from imprimer naming the block's font and size for the cut line.
        const float yFinal = b->imprimer(X, Y, PdfPage::GAUCHE, 1);
        QCOMPARE(yFinal, Y - INTERLIGNE);
        QVERIFY(m_dossier->lireTraces().contains("PdfBlocTexte::imprimer, lign\xC3\xA9 \xC3\xA9lid\xC3\xA9""e : (Helvetica, 10, "));

        const QList<QList<LecteurPdfTest::Mot>> lignes = relire()->lignes();
        QCOMPARE(lignes.size(), 1);
        QStringList mots;
        for (const LecteurPdfTest::Mot& mot : lignes.first())
            mots << mot.texte;
        const QString imprimee = mots.join(QLatin1Char(' '));
        // The words read back, joined with single spaces, end in "..." and what stands before the
        // dots is the start of the paragraph, so the line was cut, not rewritten.
        QVERIFY2(imprimee.endsWith(QLatin1String("...")), qPrintable(imprimee));
        QVERIFY2(PARAGRAPHE.startsWith(imprimee.chopped(3)), qPrintable(imprimee));
        // The cut line with its dots still ends within the block's right edge, to half a point.
        QVERIFY(bords(lignes.first()).second <= X + l + 0.5);
    }

    void construireLigne_data()
    {
        // marge is added to the width of "abc def...": plus one point lets the whole text fit with
        // the dots, minus one forces the last word to lose a letter.
        QTest::addColumn<float>("marge");
        QTest::addColumn<QStringList>("attendu");
        QTest::newRow("tout tient: points ajoutes") << 1.0f << QStringList{QStringLiteral("abc def"),
                                                                          QStringLiteral("...")};
        // With one point too few, "def" becomes "de" so that "abc de" and the dots fit.
        QTest::newRow("mot raccourci") << -1.0f << QStringList{QStringLiteral("abc de"), QStringLiteral("...")};
    }

    void construireLigne()
    {
        QFETCH(float, marge);
        QFETCH(QStringList, attendu);
        std::unique_ptr<PdfBlocTexte> b = bloc(500);
        b->ajouterTexte(QStringLiteral("abc def"));
        const float w = largeur(QStringLiteral("abc def...")) + marge;
        // construireLigne is called on the built line with width w and returns a line whose words
        // are the kept text and a separate "..." word.
        QCOMPARE(textes(b->construireLigne(b->getLignes().first(), w)), attendu);
    }

    void interligneNul()
    {
        // With a zero spacing, imprimer returns Y unchanged and both lines are printed at the same
        // height, so the reader finds them as one line.
        std::unique_ptr<PdfBlocTexte> b = bloc(500, 0.0f);
        b->ajouterTexte(QStringLiteral("un\ndeux"));
        QCOMPARE(b->imprimer(X, Y, PdfPage::GAUCHE), Y);
        const QList<QList<LecteurPdfTest::Mot>> lignes = relire()->lignes();
        QCOMPARE(lignes.size(), 1);
    }

    void couleurDuBloc()
    {
        // The fill colour in force when the block is made is the one its lines keep: red is set
        // before, black again right after, and the text still prints red.
        m_page->setCouleurRemplissage(PdfCouleur{1.0f, 0.0f, 0.0f});
        std::unique_ptr<PdfBlocTexte> b = bloc(500);
        m_page->setCouleurRemplissage(PdfCouleur{0.0f, 0.0f, 0.0f});
        b->ajouterTexte(QStringLiteral("rouge"));
        // toString lists font, size, width to six significant digits, text, closed as "non",
        // colour and a last empty quoted field.
        QCOMPARE(PdfBlocTexte::toString(b->getLignes().first()),
                 QStringLiteral("(Helvetica, 10, %1, \"rouge\", non, {1, 0, 0}, \"\")")
                     .arg(QString::number(largeur(QStringLiteral("rouge")), 'g', 6)));
        b->imprimer(X, Y, PdfPage::GAUCHE);
        // Page 0 is rendered at 144, then searched pixel by pixel until one is clearly red; the
        // thresholds allow for the softened edges of the letters.
        const QImage image = relire()->rendu(0, 144);
        bool rouge = false;
        for (int y = 0; y < image.height() && !rouge; ++y) {
            for (int x = 0; x < image.width() && !rouge; ++x) {
                const QColor c = image.pixelColor(x, y);
                rouge = c.red() > 200 && c.green() < 80 && c.blue() < 80;
            }
        }
        QVERIFY(rouge);
    }

    // Accented letters and the characters ISO 8859-15 adds, such as € and Œ, go through the block
    // and the file and read back unchanged.
    void accentsIso885915()
    {
        std::unique_ptr<PdfBlocTexte> b = bloc(500);
        b->ajouterTexte(QStringLiteral("Né à Évry, œuvre 5 €"));
        b->imprimer(X, Y, PdfPage::GAUCHE);
        QCOMPARE(relire()->textesLignes(), QStringList{QStringLiteral("Né à Évry, œuvre 5 €")});
    }
};

QTEST_GUILESS_MAIN(TestPdfBlocTexte)
#include "tst_PdfBlocTexte.moc"
