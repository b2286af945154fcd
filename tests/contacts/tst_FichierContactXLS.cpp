/*
 * Checks the .xls contact reader from end to end. Each test builds a workbook stream from
 * FluxClasseur's record helpers (F), wraps it in a compound file with ConstructeurComposite and
 * writes it into a fresh test folder. It then opens the file with FichierContactXLS, or loads it
 * straight into YExcel::XlsWorkbook to look at single cells. Reading always follows the same
 * order: ouvrir, then lireEntete, then lireLigne until estTermine. Data-driven tests pair a _data
 * slot that lists the rows with a slot that fetches them, and fixture workbooks come from the
 * source tree's tests/contacts/donnees folder.
 */
#include "ConstructeurComposite.h"
#include "DossierDonneesTest.h"
#include "FluxClasseur.h"

#include "contacts/FichierContactXLS.h"
#include "contacts/XlsWorkbook.h"

#include <QTest>

#include <cstring>
#include <memory>

using F = FluxClasseur;

// Qt Test fixture. init and cleanup give each test slot its own DossierDonneesTest, so files
// written by one slot are gone before the next one runs.
class TestFichierContactXLS : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // An .xls file whose "Workbook" stream holds `flux`.
    QString ecrireClasseur(const QByteArray& flux, const QString& nomFlux = QStringLiteral("Workbook"))
    {
        ConstructeurComposite composite;
        composite.ajouterFlux(nomFlux, flux);
        // Every call writes the same name, contacts.xls, so a second call inside one test replaces
        // the first file.
        m_dossier->ecrireFichier(QStringLiteral("contacts.xls"), composite.construire());
        return m_dossier->fichier(QStringLiteral("contacts.xls"));
    }

    // Builds a one-sheet workbook whose shared string table is made from the 8-bit strings in sst
    // and the wide strings in sstLarges. lignes and colonnes are only the dimensions the sheet
    // declares, and some tests set them to zero on purpose.
    QString ecrireFeuille(quint32 lignes, quint16 colonnes, const QByteArray& cellules, const QList<QByteArray>& sst = {},
                          const QList<QString>& sstLarges = {})
    {
        return ecrireClasseur(F::classeur(F::sst(sst, sstLarges), {F::corpsFeuille(lignes, colonnes, cellules)}));
    }

    // Reads a whole file the way a caller does: the header first, then lines until estTermine. The
    // header is element 0, so a sheet of n rows gives n entries.
    static QList<QStringList> toutLire(FichierContact& fichier)
    {
        QList<QStringList> lignes{fichier.lireEntete()};
        while (!fichier.estTermine())
            lignes.append(fichier.lireLigne());
        return lignes;
    }

    // Builds a fixture path under the tree named by QUORVANE_SOURCE_DIR, so that variable must be
    // set in the test environment or the fixtures are not found.
    static QString donnees(const char* nom)
    {
        return qEnvironmentVariable("QUORVANE_SOURCE_DIR") + QStringLiteral("/tests/contacts/donnees/")
               + QLatin1String(nom);
    }

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void seulementC3_data()
    {
        QTest::addColumn<quint32>("lignesDeclarees");
        QTest::addColumn<quint16>("colonnesDeclarees");
        QTest::newRow("dimensions justes") << quint32(3) << quint16(3);
        QTest::newRow("dimensions absentes") << quint32(0) << quint16(0);
    }

    // The only cell is C3, at zero-based row 2 and column 2. Whether the sheet declares 3×3 or no
    // dimensions at all, the reader gives three rows of three: the grid reaches the last cell
    // present, and the empty cells read as "".
    void seulementC3()
    {
        QFETCH(quint32, lignesDeclarees);
        QFETCH(quint16, colonnesDeclarees);

        FichierContactXLS fichier(ecrireFeuille(lignesDeclarees, colonnesDeclarees, F::labelSst(2, 2, 0), {"C3"}, {}));
        QVERIFY(fichier.ouvrir());
        QCOMPARE(toutLire(fichier), (QList<QStringList>{{"", "", ""}, {"", "", ""}, {"", "", "C3"}}));
    }

    void valeurs_data()
    {
        QTest::addColumn<QByteArray>("cellule");
        QTest::addColumn<QString>("texte");

        QTest::newRow("telephone en nombre") << F::number(0, 0, 612345678) << "612345678";
        // An eleven-digit phone number stored as a double stays whole, not in exponent form.
        QTest::newRow("onze chiffres en NUMBER") << F::number(0, 0, 33612345678.0) << "33612345678";
        // NUMBER cells come out as whole numbers, rounded to nearest with halves to even. So 3.7
        // gives "4", 2.5 gives "2", -2.5 gives "-2" and 0.5 gives "0". A negative value that
        // rounds to zero keeps its sign, as "-0".
        QTest::newRow("NUMBER 3.7") << F::number(0, 0, 3.7) << "4";
        QTest::newRow("NUMBER 2.5 arrondi au pair") << F::number(0, 0, 2.5) << "2";
        QTest::newRow("NUMBER -0.4") << F::number(0, 0, -0.4) << "-0";
        QTest::newRow("NUMBER 0.5 arrondi au pair") << F::number(0, 0, 0.5) << "0";
        QTest::newRow("NUMBER -2.5 arrondi au pair") << F::number(0, 0, -2.5) << "-2";
        QTest::newRow("NUMBER -0.5") << F::number(0, 0, -0.5) << "-0";
        QTest::newRow("NUMBER 123456.789") << F::number(0, 0, 123456.789) << "123457";
        // 2^53 + 2 is exactly representable, so all sixteen digits survive. 1e50 below is written
        // out with every digit of the double it holds.
        QTest::newRow("NUMBER 2^53 + 2") << F::number(0, 0, 9007199254740994.0) << "9007199254740994";
        QTest::newRow("NUMBER -1e19") << F::number(0, 0, -1e19) << "-10000000000000000000";
        QTest::newRow("NUMBER 1e50 ecrit en entier")
            << F::number(0, 0, 1e50) << "100000000000000007629769841091887003294964970946560";
        // RK integers divided by 100 are cut toward zero, not rounded. 370 gives "3", where 3.7
        // stored as NUMBER gives "4", and -12345 gives "-123".
        QTest::newRow("RK 370 divise par 100") << F::rk(0, 0, F::rkEntier(370, true)) << "3";
        QTest::newRow("RK 12345 divise par 100") << F::rk(0, 0, F::rkEntier(12345, true)) << "123";
        QTest::newRow("RK -7") << F::rk(0, 0, F::rkEntier(-7)) << "-7";
        QTest::newRow("RK -12345 divise par 100") << F::rk(0, 0, F::rkEntier(-12345, true)) << "-123";
        // 1.5 and 250.0 as doubles whose low 32 bits are zero.
        QTest::newRow("RK reel 1.5") << F::rk(0, 0, 0x3FF80000u) << "2";
        // By its row name this RK real is 250 divided by 100, i.e. 2.5, which rounds to even as
        // "2", the same as NUMBER 2.5.
        QTest::newRow("RK reel 250 divise par 100") << F::rk(0, 0, 0x406F4000u | 1u) << "2";
        // A MULRK record holding a single value fills only its first column.
        QTest::newRow("MULRK") << F::mulRk(0, 0, {F::rkEntier(75001)}) << "75001";
        // Booleans read as "1" or "0", while an error cell such as #N/A reads as an empty field.
        QTest::newRow("booleen vrai") << F::boolErr(0, 0, 1, false) << "1";
        QTest::newRow("booleen faux") << F::boolErr(0, 0, 0, false) << "0";
        QTest::newRow("erreur #N/A") << F::boolErr(0, 0, 0x2A, true) << "";
        // Deliberate deviation: a formula cell gives the result its file holds.
        QTest::newRow("formule") << F::formula(0, 0) + F::string("resultat") << "resultat";
        // A BLANK record gives an empty field, just like a missing cell.
        QTest::newRow("cellule vide") << F::blank(0, 0) << "";
    }

    void valeurs()
    {
        QFETCH(QByteArray, cellule);
        QFETCH(QString, texte);

        // The sheet is 1×1, so lireEntete returns the cell under test as the only header field.
        FichierContactXLS fichier(ecrireFeuille(1, 1, cellule));
        QVERIFY(fichier.ouvrir());
        QCOMPARE(fichier.lireEntete(), QStringList{texte});
    }

    void plusieursColonnesMulRk()
    {
        // The MULRK starts at column 1 of a four-column sheet, so column 0 stays empty and the
        // three values fill columns 1 to 3 in order.
        FichierContactXLS fichier(ecrireFeuille(1, 4, F::mulRk(0, 1, {F::rkEntier(1), F::rkEntier(-2), F::rkEntier(3)})));
        QVERIFY(fichier.ouvrir());
        QCOMPARE(fichier.lireEntete(), (QStringList{"", "1", "-2", "3"}));
    }

    void celluleGardeSaValeur()
    {
        // Looks at the library's cells directly. The RK integer cell is reported as String, yet
        // IntegerValue still gives -7. The NUMBER cell keeps RealValue 3.7, unrounded, so the text
        // made for the reader does not replace the stored numbers.
        YExcel::XlsWorkbook classeur;
        QVERIFY(classeur.LoadFile(ecrireFeuille(1, 2, F::rk(0, 0, F::rkEntier(-7)) + F::number(0, 1, 3.7))
                                      .toLocal8Bit()
                                      .constData()));
        const YExcel::XlsCell* entier = classeur.Sheet(0)->CellAt(0, 0);
        QCOMPARE(entier->Type(), qint32(YExcel::XlsCell::String));
        QCOMPARE(entier->IntegerValue(), -7);
        QCOMPARE(classeur.Sheet(0)->CellAt(0, 1)->RealValue(), 3.7);
    }

    void textes_data()
    {
        QTest::addColumn<QList<QByteArray>>("chaines8Bits");
        QTest::addColumn<QList<QString>>("chainesLarges");
        QTest::addColumn<QString>("texte");

        // Deliberate deviation: cell texts are decoded as Windows-1252, not
        // with this system's UTF-8 local encoding.
        QTest::newRow("e accent aigu en 8 bits") << QList<QByteArray>{"H\xE9l\xE8ne"} << QList<QString>{} << "Hélène";
        QTest::newRow("euro en 8 bits") << QList<QByteArray>{"5 \x80"} << QList<QString>{} << "5 €";
        // This wide string has every character at or below U+00FF.
        QTest::newRow("texte large sous U+00FF") << QList<QByteArray>{} << QList<QString>{"Zoé Noël"} << "Zoé Noël";
        // Deliberate deviation: a character above U+00FF that Windows-1252
        // holds no longer ends the text.
        QTest::newRow("texte large avec oe") << QList<QByteArray>{} << QList<QString>{"Cœur"} << "Cœur";
        // Deliberate deviation: a character outside Windows-1252 no longer
        // ends the text; the cell's text comes back whole.
        QTest::newRow("texte large hors de la page") << QList<QByteArray>{} << QList<QString>{"abc Ωmega"}
                                                     << "abc Ωmega";
        QTest::newRow("texte large commencant hors de la page") << QList<QByteArray>{} << QList<QString>{"Łódź"}
                                                                << "Łódź";
        QTest::newRow("cyrillique") << QList<QByteArray>{} << QList<QString>{"Дмитрий Иванов"} << "Дмитрий Иванов";
        QTest::newRow("vietnamien") << QList<QByteArray>{} << QList<QString>{"Nguyễn Thị Ánh, Đà Nẵng"}
                                    << "Nguyễn Thị Ánh, Đà Nẵng";
        // A character beyond 16 bits, stored as a surrogate pair, also comes back whole.
        QTest::newRow("caractere hors de la page et de 16 bits")
            << QList<QByteArray>{} << QList<QString>{QStringLiteral("Zoé \U0001F600")} << QStringLiteral("Zoé \U0001F600");
        // U+0080 has no place in Windows-1252: kept as it is, not read as
        // the euro sign that its byte gives there.
        QTest::newRow("U+0080 en 16 bits") << QList<QByteArray>{} << QList<QString>{QString(QChar(0x80)) + "x"}
                                           << QString(QChar(0x80)) + "x";
        // An empty 8-bit SST entry gives an empty field.
        QTest::newRow("chaine vide") << QList<QByteArray>{""} << QList<QString>{} << "";
    }

    void textes()
    {
        QFETCH(QList<QByteArray>, chaines8Bits);
        QFETCH(QList<QString>, chainesLarges);
        QFETCH(QString, texte);

        // The only cell points at SST entry 0, so each row fills exactly one of the two lists.
        FichierContactXLS fichier(ecrireFeuille(1, 1, F::labelSst(0, 0, 0), chaines8Bits, chainesLarges));
        QVERIFY(fichier.ouvrir());
        QCOMPARE(fichier.lireEntete(), QStringList{texte});
    }

    void lignesDeLaLargeurDeLaFeuille()
    {
        // Cells sit at (0,0), (0,1), (1,0), (1,1) and (2,4). Every row is padded to the sheet's
        // five columns, including the two rows whose cells stop at column 1.
        const QByteArray cellules = F::labelSst(0, 0, 0) + F::labelSst(0, 1, 1) + F::labelSst(1, 0, 2)
                                    + F::labelSst(1, 1, 3) + F::labelSst(2, 4, 4);
        FichierContactXLS fichier(ecrireFeuille(3, 5, cellules, {"Nom", "Ville", "Dupont", "Lyon", "fin"}));
        QVERIFY(fichier.ouvrir());
        QCOMPARE(toutLire(fichier), (QList<QStringList>{{"Nom", "Ville", "", "", ""},
                                                        {"Dupont", "Lyon", "", "", ""},
                                                        {"", "", "", "", "fin"}}));
    }

    void lignesAuDelaDe32768()
    {
        // A cell at row 40000, above the signed 16-bit range, still lands on its own row. The
        // sheet reads as 40001 rows, header included: the rows between are empty and the last one
        // holds "Loin".
        FichierContactXLS fichier(ecrireFeuille(40001, 1, F::labelSst(0, 0, 0) + F::labelSst(40000, 0, 1), {"Nom", "Loin"},
                                                {}));
        QVERIFY(fichier.ouvrir());
        const QList<QStringList> lignes = toutLire(fichier);
        QCOMPARE(lignes.size(), qsizetype(40001));
        QCOMPARE(lignes.last(), QStringList{"Loin"});
    }

    void cellAtAuxLimites()
    {
        YExcel::XlsWorkbook classeur;
        // The sheet is 5 rows by 2 columns, with a single cell at (4,1).
        QVERIFY(classeur.LoadFile(ecrireFeuille(5, 2, F::labelSst(4, 1, 0), {"x"}).toLocal8Bit().constData()));
        YExcel::XlsWorksheet* feuille = classeur.Sheet(0);
        // Valid rows run from 0 to 65535 and columns from 0 to 255. CellAt outside that range
        // returns null and leaves the sheet's size unchanged, still 5 rows.
        QVERIFY(!feuille->CellAt(65536, 0));
        QVERIFY(!feuille->CellAt(0, 256));
        QCOMPARE(feuille->RowCount(), quint64(5));
        // Inside those bounds, CellAt creates a missing cell as Undefined with no text and grows
        // the sheet to cover it. (10,3) makes 11 rows and 4 columns, and existing cells keep their
        // content.
        const YExcel::XlsCell* nouvelle = feuille->CellAt(10, 3);
        QVERIFY(nouvelle);
        QCOMPARE(nouvelle->Type(), qint32(YExcel::XlsCell::Undefined));
        QVERIFY(!nouvelle->Text());
        QCOMPARE(feuille->RowCount(), quint64(11));
        QCOMPARE(feuille->ColumnCount(), quint64(4));
        QCOMPARE(QByteArray(feuille->CellAt(4, 1)->Text()), QByteArray("x"));
        // (65535, 255) is the last valid coordinate, so CellAt returns a cell there.
        QVERIFY(feuille->CellAt(65535, 255));
    }

    void setText()
    {
        YExcel::XlsCell cellule;
        // SetWideText replaces the narrow text, so Text becomes null. Setting an empty text turns
        // the cell back into Undefined with neither text.
        cellule.SetText("abc");
        QCOMPARE(cellule.Type(), qint32(YExcel::XlsCell::String));
        cellule.SetWideText(u"wide");
        QCOMPARE(cellule.Type(), qint32(YExcel::XlsCell::WideString));
        QVERIFY(!cellule.Text());
        cellule.SetText("");
        QCOMPARE(cellule.Type(), qint32(YExcel::XlsCell::Undefined));
        QVERIFY(!cellule.Text() && !cellule.WideText());
    }

    // Cells are copied and moved with their own texts, numbers and pointed-to
    // texts (the sanitizer build checks the heap copies).
    void copieDeCellule()
    {
        YExcel::XlsCell longue;
        longue.SetText("un texte de plus de treize octets");
        // SetInteger after SetText keeps the text and makes the type Integer.
        longue.SetInteger(7);
        YExcel::XlsCell large;
        large.SetWideText(u"Дмитрий");
        static const char16_t entier[] = u"abc Ωmega";
        YExcel::XlsCell partagee;
        // SetSharedText keeps a narrow text and points at entier without copying it (line checks
        // below compare pointers). entier is static so it outlives every copy.
        partagee.SetSharedText("abc ", entier);

        YExcel::XlsCell copies[] = {longue, large, partagee};
        // Moving leaves the source Undefined and without text.
        YExcel::XlsCell deplacee(std::move(copies[0]));
        QCOMPARE(QByteArray(deplacee.Text()), QByteArray("un texte de plus de treize octets"));
        QCOMPARE(deplacee.IntegerValue(), 7);
        QCOMPARE(deplacee.Type(), qint32(YExcel::XlsCell::Integer));
        QVERIFY(copies[0].Type() == YExcel::XlsCell::Undefined && !copies[0].Text());
        QCOMPARE(QString::fromUtf16(copies[1].WideText()), QStringLiteral("Дмитрий"));
        // A copied wide text gets its own buffer, while a shared wide text keeps pointing at
        // entier.
        QVERIFY(copies[1].WideText() != large.WideText());
        QCOMPARE(copies[2].WideText(), entier);
        QCOMPARE(QByteArray(copies[2].Text()), QByteArray("abc "));
        copies[1] = partagee;
        QCOMPARE(copies[1].WideText(), entier);
        // Assigning a narrow cell over a shared one drops the wide pointer.
        copies[2] = longue;
        QCOMPARE(QByteArray(copies[2].Text()), QByteArray("un texte de plus de treize octets"));
        QVERIFY(!copies[2].WideText());
        // SetReal clears the integer value back to 0.
        copies[2].SetReal(3.5);
        QCOMPARE(copies[2].RealValue(), 3.5);
        QCOMPARE(copies[2].IntegerValue(), 0);
    }

    void feuilleSansLigne()
    {
        // A declared 0×0 sheet with no cells still opens. Its header is empty, it is finished at
        // once, and later reads give empty lists.
        FichierContactXLS fichier(ecrireFeuille(0, 0, {}));
        QVERIFY(fichier.ouvrir());
        QCOMPARE(fichier.lireEntete(), QStringList());
        QVERIFY(fichier.estTermine());
        QCOMPARE(fichier.lireLigne(), QStringList());
    }

    void enteteRelu()
    {
        FichierContactXLS fichier(ecrireFeuille(2, 1, F::labelSst(0, 0, 0) + F::labelSst(1, 0, 1), {"Nom", "Dupont"}));
        QVERIFY(fichier.ouvrir());
        // Reading twice gives the same rows, so lireEntete starts over from the top. Opening again
        // works, and getEntete returns the header last read.
        QCOMPARE(toutLire(fichier), (QList<QStringList>{{"Nom"}, {"Dupont"}}));
        QCOMPARE(toutLire(fichier), (QList<QStringList>{{"Nom"}, {"Dupont"}}));
        QVERIFY(fichier.ouvrir());
        QCOMPARE(fichier.lireEntete(), QStringList{"Nom"});
        QCOMPARE(fichier.getEntete(), QStringList{"Nom"});
    }

    void refuse_data()
    {
        QTest::addColumn<QByteArray>("contenu");
        QTest::addColumn<QString>("nomFlux");

        // A valid one-sheet stream. The first row stores it under another stream name, and the
        // third cuts off its last six bytes.
        const QByteArray flux = F::classeur(F::sst({"a"}), {F::corpsFeuille(1, 1, F::labelSst(0, 0, 0))});
        // Deliberate deviation: a file without "Workbook" is refused.
        QTest::newRow("sans flux Workbook") << flux << "Book";
        // Deliberate deviation: a workbook without a worksheet is refused.
        QTest::newRow("sans feuille") << F::classeur(F::sst({"a"}), {}) << "Workbook";
        QTest::newRow("flux endommage") << flux.left(flux.size() - 6) << "Workbook";
        // With an empty nomFlux, the raw bytes are written with no compound file around them.
        QTest::newRow("fichier texte") << QByteArray("Nom;Prenom\n") << "";
    }

    void refuse()
    {
        QFETCH(QByteArray, contenu);
        QFETCH(QString, nomFlux);

        QString chemin;
        if (nomFlux.isEmpty()) {
            m_dossier->ecrireFichier(QStringLiteral("contacts.xls"), contenu);
            chemin = m_dossier->fichier(QStringLiteral("contacts.xls"));
        } else {
            chemin = ecrireClasseur(contenu, nomFlux);
        }
        FichierContactXLS fichier(chemin);
        // After a refusal the file reads as finished and empty, and it still reports its path.
        QVERIFY(!fichier.ouvrir());
        QVERIFY(fichier.estTermine());
        QCOMPARE(fichier.lireEntete(), QStringList());
        QCOMPARE(fichier.lireLigne(), QStringList());
        QCOMPARE(fichier.getNomFichier(), chemin);
    }

    void absent()
    {
        // Nothing is written at this path, so opening fails on a missing file.
        FichierContactXLS fichier(m_dossier->fichier(QStringLiteral("absent.xls")));
        QVERIFY(!fichier.ouvrir());
    }

    void cheminAccentue()
    {
        // The file name has an accent and a space, and opening must still find the file.
        const QString chemin = m_dossier->fichier(QStringLiteral("carnet répertoire.xls"));
        ConstructeurComposite composite;
        composite.ajouterFlux(QStringLiteral("Workbook"),
                              F::classeur(F::sst({"Nom"}), {F::corpsFeuille(1, 1, F::labelSst(0, 0, 0))}));
        m_dossier->ecrireFichier(QStringLiteral("carnet répertoire.xls"), composite.construire());
        FichierContactXLS fichier(chemin);
        QVERIFY(fichier.ouvrir());
        QCOMPARE(fichier.lireEntete(), QStringList{"Nom"});
    }

    // Deliberate deviation: every cell record of the sheet is read wherever it
    // stands before the sheet's EOF, with or without ROW and DBCELL records;
    // the records between cells that the reader does not take are stepped
    // over instead of ending the row block (and the cells after them).
    void cellulesOuQuEllesSoient_data()
    {
        QTest::addColumn<QByteArray>("corps");
        QTest::addColumn<QList<QStringList>>("lignes");

        // SST indexes 0 to 4 stand for Nom, Ville, Lyon, Martin and Nice, as set in
        // cellulesOuQuEllesSoient. Every case expects the same four rows, with row 3 holding only
        // the RK 3 in column 0.
        const QByteArray debut = F::index(0, 4) + F::dimensions(4, 2);
        const QByteArray rows = F::row(0, 0, 2) + F::row(1, 0, 2) + F::row(2, 0, 2) + F::row(3, 0, 2);
        const QByteArray entete = F::labelSst(0, 0, 0) + F::labelSst(0, 1, 1);
        const QByteArray suite = F::labelSst(2, 0, 3) + F::labelSst(2, 1, 4) + F::rk(3, 0, F::rkEntier(3));
        const QList<QStringList> attendues{{"Nom", "Ville"}, {"12", "Lyon"}, {"Martin", "Nice"}, {"3", ""}};

        // Row 1's first cell is a formula whose stored result is 12, a NUMBER 12, or a formula
        // under record number 0x0406. Each case then puts a record the reader does not take before
        // the cells that follow.
        QTest::newRow("apres une table de donnees (0x0236)")
            << debut + rows + entete + F::formuleResultat(1, 0, F::resultatNombre(12)) + F::table(1, 3, 1, 1)
                   + F::labelSst(1, 1, 2) + suite + F::dbcell() + F::window2()
            << attendues;
        QTest::newRow("apres une fusion de cellules")
            << debut + rows + entete + F::mergedCells(0, 0, 0, 1) + F::number(1, 0, 12) + F::labelSst(1, 1, 2) + suite
                   + F::dbcell() + F::window2()
            << attendues;
        QTest::newRow("apres une formule sous l'ancien numero 0x0406")
            << debut + rows + entete + F::formuleResultat(1, 0, F::resultatNombre(12), 0x0406) + F::labelSst(1, 1, 2)
                   + suite + F::dbcell() + F::window2()
            << attendues;
        // Without ROW and DBCELL, the cells stand alone between DIMENSIONS and WINDOW2. In the
        // next case, other records sit between cells and part of the cells comes after WINDOW2.
        QTest::newRow("sans ROW ni DBCELL")
            << debut + entete + F::number(1, 0, 12) + F::labelSst(1, 1, 2) + suite + F::window2() << attendues;
        QTest::newRow("sans ROW, entre d'autres enregistrements")
            << debut + entete + F::enregistrement(0x0015, QByteArray(5, '\0')) + F::number(1, 0, 12)
                   + F::mergedCells(1, 2, 1, 1) + F::labelSst(1, 1, 2) + F::window2() + suite
            << attendues;
        // Cells placed after DBCELL and WINDOW2 still count.
        QTest::newRow("apres WINDOW2")
            << debut + rows + entete + F::dbcell() + F::window2() + F::number(1, 0, 12) + F::labelSst(1, 1, 2) + suite
            << attendues;
    }

    void cellulesOuQuEllesSoient()
    {
        QFETCH(QByteArray, corps);
        QFETCH(QList<QStringList>, lignes);

        FichierContactXLS fichier(
            ecrireClasseur(F::classeur(F::sst({"Nom", "Ville", "Lyon", "Martin", "Nice"}), {corps})));
        QVERIFY(fichier.ouvrir());
        QCOMPARE(toutLire(fichier), lignes);
    }

    // A writer that gives every ROW record first, then every cell: one
    // record near the top used to end the reading of the whole sheet.
    void grandeFeuilleApresUneTable()
    {
        // The body holds 3000 ROW records first, then row 0's formula with result 1 followed by a
        // table record, then RK cells holding r for rows 1 to 2999.
        QByteArray rows;
        QByteArray cellules = F::formuleResultat(0, 0, F::resultatNombre(1)) + F::table(0, 0, 0, 0);
        for (int r = 0; r < 3000; ++r)
            rows += F::row(quint16(r), 0, 1);
        for (int r = 1; r < 3000; ++r)
            cellules += F::rk(quint16(r), 0, F::rkEntier(r));
        FichierContactXLS fichier(ecrireClasseur(F::classeur(
            F::sst({}), {F::index(0, 3000) + F::dimensions(3000, 1) + rows + cellules + F::dbcell() + F::window2()})));
        QVERIFY(fichier.ouvrir());
        const QList<QStringList> lignes = toutLire(fichier);
        QCOMPARE(lignes.size(), qsizetype(3000));
        int remplies = 0;
        // Row 0 must read "1", the formula result, and every later row r its own number. A count
        // of 3000 therefore means no cell after the table was lost.
        for (qsizetype r = 0; r < lignes.size(); ++r)
            remplies += lignes.at(r) == QStringList{QString::number(r == 0 ? 1 : r)} ? 1 : 0;
        QCOMPARE(remplies, 3000);
    }

    // Deliberate deviation: LABEL and RSTRING cells give their text.
    void textesPropresALaCellule_data()
    {
        QTest::addColumn<QByteArray>("cellule");
        QTest::addColumn<QString>("texte");

        QTest::newRow("LABEL 8 bits accentue") << F::label(0, 0, "H\xE9l\xE8ne") << "Hélène";
        QTest::newRow("LABEL 16 bits cyrillique") << F::labelLarge(0, 0, "Дмитрий") << "Дмитрий";
        QTest::newRow("LABEL 16 bits dans Windows-1252") << F::labelLarge(0, 0, "Cœur 5 €") << "Cœur 5 €";
        // An empty LABEL gives an empty field.
        QTest::newRow("LABEL vide") << F::label(0, 0, "") << "";
        QTest::newRow("RSTRING 8 bits") << F::rstring(0, 0, "Dupont", false, 2) << "Dupont";
        QTest::newRow("RSTRING 16 bits vietnamien") << F::rstring(0, 0, "Nguyễn Thị Ánh", true, 1)
                                                    << "Nguyễn Thị Ánh";
        // "Ab" in 8 bits, then a CONTINUE record whose flags byte switches to
        // 16-bit characters for the oe ligature and a Cyrillic letter.
        QTest::newRow("LABEL continue en 16 bits")
            << F::enregistrement(0x0204, F::depuisHex("0000 0000 0F00  0400 00 4162"))
                   + F::enregistrement(0x003C, F::depuisHex("01 5301 3404"))
            << "Abœд";
    }

    void textesPropresALaCellule()
    {
        QFETCH(QByteArray, cellule);
        QFETCH(QString, texte);

        // A second cell taken from the SST follows the tested one, to check that reading carries
        // on past the LABEL, RSTRING or CONTINUE records.
        FichierContactXLS fichier(ecrireFeuille(1, 2, cellule + F::labelSst(0, 1, 0), {"suite"}));
        QVERIFY(fichier.ouvrir());
        QCOMPARE(fichier.lireEntete(), (QStringList{texte, "suite"}));
    }

    // Deliberate deviation: a formula cell gives the result its file holds
    // (its writer's last computation), as the spreadsheet shows it.
    void resultatsDeFormules_data()
    {
        QTest::addColumn<QByteArray>("cellules");
        QTest::addColumn<QString>("texte");

        // A raw record that, by its row's name, stands for a shared formula; it sits between a
        // formula and its STRING record.
        const QByteArray partage = F::enregistrement(0x04BC, F::depuisHex("0000 0000 00 00 0001 0300 1E0C00"));
        // Numeric results are rounded the same way as NUMBER cells, so 3.7 gives "4".
        QTest::newRow("nombre 3.7") << F::formuleResultat(0, 0, F::resultatNombre(3.7)) << "4";
        QTest::newRow("nombre 12") << F::formuleResultat(0, 0, F::resultatNombre(12)) << "12";
        QTest::newRow("nombre 33612345678") << F::formuleResultat(0, 0, F::resultatNombre(33612345678.0))
                                            << "33612345678";
        QTest::newRow("texte 8 bits") << F::formula(0, 0) + F::string("Dupont") << "Dupont";
        QTest::newRow("texte cyrillique") << F::formula(0, 0) + F::stringLarge("Москва") << "Москва";
        QTest::newRow("texte apres une formule partagee") << F::formula(0, 0) + partage + F::string("x") << "x";
        QTest::newRow("texte apres une table de donnees")
            << F::formula(0, 0) + F::table(0, 0, 0, 0) + F::string("y") << "y";
        // A text result with no STRING record after it gives an empty field.
        QTest::newRow("texte sans STRING") << F::formula(0, 0) << "";
        QTest::newRow("booleen vrai") << F::formuleResultat(0, 0, F::resultatBooleen(true)) << "1";
        QTest::newRow("booleen faux") << F::formuleResultat(0, 0, F::resultatBooleen(false)) << "0";
        // Error results and empty-text results read as empty fields, and booleans read as "1" or
        // "0".
        QTest::newRow("erreur #DIV/0!") << F::formuleResultat(0, 0, F::resultatErreur(0x07)) << "";
        QTest::newRow("texte vide") << F::formuleResultat(0, 0, F::resultatTexteVide()) << "";
        QTest::newRow("ancien numero 0x0406") << F::formuleResultat(0, 0, F::resultatNombre(42), 0x0406) << "42";
        QTest::newRow("ancien numero 0x0406, texte")
            << F::formuleResultat(0, 0, F::resultatTexte(), 0x0406) + F::string("z") << "z";
    }

    void resultatsDeFormules()
    {
        QFETCH(QByteArray, cellules);
        QFETCH(QString, texte);

        // The NUMBER 5 in column 1 checks that the records after the formula do not swallow the
        // next cell.
        FichierContactXLS fichier(ecrireFeuille(1, 2, cellules + F::number(0, 1, 5)));
        QVERIFY(fichier.ouvrir());
        QCOMPARE(fichier.lireEntete(), (QStringList{texte, "5"}));
    }

    void contactsXlwt()
    {
        FichierContactXLS fichier(donnees("contacts_xlwt.xls"));
        QVERIFY(fichier.ouvrir());
        const QList<QStringList> lignes = toutLire(fichier);
        // The sheet has 201 rows: the header and 200 contacts. The eleven header names carry
        // accents.
        QCOMPARE(lignes.size(), qsizetype(201));
        QCOMPARE(lignes.first(), (QStringList{"Civilité", "Nom", "Prénom", "Entreprise", "Adresse", "Code postal",
                                              "Commune", "Pays", "Email", "Téléphone", "Fax"}));
        // This company name mixes accents, an ampersand, a dash and the euro sign. The postal code
        // and phone number come back as plain digit strings.
        QCOMPARE(lignes.at(1).at(3), QStringLiteral("Société 0 & Fils — 5 €"));
        QCOMPARE(lignes.at(1).at(5), QStringLiteral("75000"));
        QCOMPARE(lignes.at(1).at(10), QStringLiteral("33100000000"));
    }

    // Workbooks whose first sheet holds cells without ROW records or in row
    // blocks interrupted by a data table and merged cells, LABEL and RSTRING
    // cells, texts beyond Windows-1252 and formula results: every cell as
    // python3-xlrd reads the same file (generer_classeurs.py writes both).
    void commeLeLecteurDeReference_data()
    {
        QTest::addColumn<QString>("fichier");
        QTest::newRow("sans ROW ni DBCELL") << "enregistrements_sans_row.xls";
        QTest::newRow("blocs de 32 lignes") << "enregistrements_blocs.xls";
    }

    void commeLeLecteurDeReference()
    {
        QFETCH(QString, fichier);

        QFile attendu(donnees(qPrintable(fichier + QStringLiteral(".attendu.tsv"))));
        QVERIFY(attendu.open(QIODevice::ReadOnly));
        QList<QStringList> attendues;
        // The expected rows come from a UTF-8 TSV file beside the workbook: one line per row,
        // cells split on tabs, empty lines skipped.
        for (const QString& ligne : QString::fromUtf8(attendu.readAll()).split(u'\n', Qt::SkipEmptyParts))
            attendues.append(ligne.split(u'\t'));
        QCOMPARE(attendues.size(), qsizetype(70));

        FichierContactXLS lu(donnees(qPrintable(fichier)));
        QVERIFY(lu.ouvrir());
        const QList<QStringList> lignes = toutLire(lu);
        QCOMPARE(lignes.size(), attendues.size());
        // Rows are compared one at a time, so a failure points to the first row that differs.
        for (qsizetype r = 0; r < lignes.size(); ++r)
            QCOMPARE(lignes.at(r), attendues.at(r));
    }

    // A public workbook whose first sheet holds a chart: the sheet's cells as
    // its README gives them (two independent readers agree on them).
    void feuilleAvecGraphique()
    {
        // The sheet's chart records sit among its cells, and the reader must step over them.
        FichierContactXLS fichier(donnees("feuille-avec-graphique.xls"));
        QVERIFY(fichier.ouvrir());
        QCOMPARE(toutLire(fichier), (QList<QStringList>{{"Some Text", "", ""},
                                                        {"", "", ""},
                                                        {"", "Apple", "20"},
                                                        {"", "Pear", "15"},
                                                        {"", "Blueberry", "18"}}));
    }

    void nombresXlwt()
    {
        FichierContactXLS fichier(donnees("nombres_xlwt.xls"));
        QVERIFY(fichier.ouvrir());
        QStringList colonne;
        // value(0) gives an empty string when a row has no first field.
        for (const QStringList& ligne : toutLire(fichier))
            colonne.append(ligne.value(0));
        // 3.7 is stored by xlwt as the RK integer 370 divided by 100.
        QCOMPARE(colonne, (QStringList{"612345678", "33612345678", "3", "3", "123", "-7", "0", "1000000000000000", "1",
                                       "0", ""}));
    }
};

// Runs the test class with a console application object and no GUI.
QTEST_GUILESS_MAIN(TestFichierContactXLS)
#include "tst_FichierContactXLS.moc"
