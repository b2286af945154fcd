#include "ConstructeurComposite.h"
#include "DossierDonneesTest.h"
#include "FluxClasseur.h"

#include "contacts/XlsWorkbook.h"

#include <QtEndian>
#include <QTest>

#include <memory>

using namespace YExcel;
using F = FluxClasseur;

class TestXlsWorkbook : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // Loads a workbook whose "Workbook" stream holds `flux`.
    bool charger(XlsWorkbook& classeur, const QByteArray& flux, const QString& nomFlux = QStringLiteral("Workbook"))
    {
        ConstructeurComposite composite;
        composite.ajouterFlux(nomFlux, flux);
        m_dossier->ecrireFichier(QStringLiteral("classeur.xls"), composite.construire());
        return classeur.LoadFile(m_dossier->fichier(QStringLiteral("classeur.xls")).toLocal8Bit().constData());
    }

    static QByteArray texte(XlsWorksheet* feuille, quint64 ligne, quint64 colonne)
    {
        const XlsCell* cellule = feuille ? feuille->CellAt(ligne, colonne) : nullptr;
        return cellule && cellule->Text() ? QByteArray(cellule->Text()) : QByteArray();
    }

    // The worksheets of a stream read with every row block kept, as records.
    static std::vector<Worksheet> feuillesLues(const QByteArray& flux)
    {
        std::vector<Worksheet> feuilles;
        RecordReader lecteur(flux.constData(), quint64(flux.size()));
        while (lecteur.Next() == BOF::kType) {
            BOF bof;
            quint64 pris = bof.Read(lecteur.Data(), lecteur.Available());
            if (bof.type == BOF::kGlobals)
                pris = Workbook().Read(lecteur);
            else if (bof.type == BOF::kWorksheet)
                pris = feuilles.emplace_back().Read(lecteur);
            else
                lecteur.Advance(pris);
            if (pris == 0)
                break;
        }
        return feuilles;
    }

    static QString donnees(const char* nom)
    {
        return qEnvironmentVariable("QUORVANE_SOURCE_DIR") + QStringLiteral("/tests/contacts/donnees/")
               + QLatin1String(nom);
    }

    // Shared-string table split over five CONTINUE records: a string whose
    // 8-bit first piece goes on in 16-bit characters (an e with grave accent,
    // then the euro sign), a wide string going on in 8-bit characters, a
    // string starting exactly at a CONTINUE (no flags byte then), and one
    // ending at a character Windows-1252 does not hold.
    static QByteArray sstEnMorceaux()
    {
        return F::depuisHex("FC00 1800  05000000 05000000"
                            "  0700 00 426F6E6A6F7572"          // Bonjour
                            "  0600 00 48E96C"                  // H e-acute l ...
                            "3C00 0F00  01 E8006E006500"        // ... e-grave n e (16-bit)
                            "  0800 00 5072697820"              // Prix_ ...
                            "3C00 0E00  01 35002000AC20"        // ... 5_euro (16-bit)
                            "  0400 01 AC207500"                // wide: euro u ...
                            "3C00 0300  00 726F"                // ... r o (8-bit)
                            "3C00 0600  0500 00 616263"         // abc ... at the start of a CONTINUE
                            "3C00 0500  01 A9037A00");          // ... Omega z (16-bit)
    }

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void tableDeChainesSurPlusieursMorceaux()
    {
        XlsWorkbook classeur;
        const QByteArray cellules = F::labelSst(0, 0, 0) + F::labelSst(0, 1, 1) + F::labelSst(0, 2, 2)
                                    + F::labelSst(0, 3, 3) + F::labelSst(0, 4, 4);
        QVERIFY(charger(classeur, F::classeur(sstEnMorceaux(), {F::corpsFeuille(1, 5, cellules)})));
        const auto& table = classeur.Globals().sharedStringTable;
        const auto& chaines = table.strings;
        QCOMPARE(chaines.size(), size_t(5));
        QCOMPARE(QByteArray(table.Text(chaines[1])), QByteArray("H\xE9l\xE8ne"));
        QVERIFY(!chaines[1].IsWide());
        QVERIFY(chaines[3].IsWide());
        // Deliberate deviation: characters above U+00FF that Windows-1252
        // holds (the euro sign) keep their byte in that code page instead of
        // ending the 8-bit text; others still end it, and the string then
        // keeps its whole text beside it.
        QCOMPARE(QByteArray(table.Text(chaines[3])), QByteArray("\x80uro"));
        QVERIFY(!table.WideText(chaines[3]));
        QCOMPARE(QByteArray(table.Text(chaines[2])), QByteArray("Prix 5 \x80"));
        QVERIFY(!table.WideText(chaines[2]));
        QCOMPARE(QByteArray(table.Text(chaines[4])), QByteArray("abc"));
        QCOMPARE(QString::fromUtf16(table.WideText(chaines[4])), QStringLiteral("abcΩz"));
        QCOMPARE(QByteArray(table.Text(chaines[0])), QByteArray("Bonjour"));
        QVERIFY(!table.WideText(chaines[0]));

        XlsWorksheet* feuille = classeur.Sheet(0);
        QCOMPARE(texte(feuille, 0, 0), QByteArray("Bonjour"));
        QCOMPARE(texte(feuille, 0, 1), QByteArray("H\xE9l\xE8ne"));
        QCOMPARE(texte(feuille, 0, 2), QByteArray("Prix 5 \x80"));
        QCOMPARE(texte(feuille, 0, 3), QByteArray("\x80uro"));
        QVERIFY(!feuille->CellAt(0, 3)->WideText());
        QCOMPARE(texte(feuille, 0, 4), QByteArray("abc"));
        QCOMPARE(QString::fromUtf16(feuille->CellAt(0, 4)->WideText()), QStringLiteral("abcΩz"));
        QCOMPARE(feuille->CellAt(0, 4)->Type(), qint32(XlsCell::String));
    }

    void formuleSuivieDeString()
    {
        XlsWorkbook classeur;
        const QByteArray cellules = F::formula(0, 0) + F::string("x") + F::number(0, 1, 5);
        const QByteArray flux = F::classeur(F::sst({}), {F::corpsFeuille(1, 2, cellules)});
        QVERIFY(charger(classeur, flux));
        const std::vector<Worksheet> feuilles = feuillesLues(flux);
        QCOMPARE(feuilles.size(), size_t(1));
        const auto& blocs = feuilles.at(0).cellTable.rowBlocks.at(0).cellBlocks;
        QCOMPARE(blocs.size(), size_t(2));
        const auto* formule = std::get_if<Worksheet::CellTable::RowBlock::CellBlock::Formula>(&blocs[0].cell);
        QVERIFY(formule && formule->StringRecord());
        QCOMPARE(formule->StringRecord()->dataSize, quint32(4));
        QCOMPARE(blocs[1].type, quint16(0x0203));
        // Deliberate deviation: the formula's cell holds its text result.
        QCOMPARE(texte(classeur.Sheet(0), 0, 0), QByteArray("x"));
        QCOMPARE(texte(classeur.Sheet(0), 0, 1), QByteArray("5"));
    }

    void feuillesVidesAvecIndex()
    {
        XlsWorkbook classeur;
        QVERIFY(charger(classeur, F::classeur(F::sst({"a"}), {F::corpsFeuille(1, 1, F::labelSst(0, 0, 0)),
                                                               F::corpsFeuille(0, 0, {}), F::corpsFeuille(0, 0, {})})));
        QCOMPARE(classeur.SheetCount(), quint64(3));
        QCOMPARE(texte(classeur.Sheet(0), 0, 0), QByteArray("a"));
        QCOMPARE(classeur.Sheet(2)->RowCount(), quint64(0));
        QVERIFY(!classeur.Sheet(3));
    }

    void grapheEntreDeuxFeuilles()
    {
        XlsWorkbook classeur;
        const QByteArray graphe = F::bof(0x0020) + F::enregistrement(0x1002, QByteArray(16, '\0')) + F::eof();
        const QByteArray flux = F::bof(0x0005) + F::sst({"a"}) + F::eof() + F::bof(0x0010)
                                + F::corpsFeuille(1, 1, F::labelSst(0, 0, 0)) + F::eof() + graphe + F::bof(0x0010)
                                + F::corpsFeuille(1, 1, F::labelSst(0, 0, 0)) + F::eof();
        QVERIFY(charger(classeur, flux));
        QCOMPARE(classeur.SheetCount(), quint64(1));
    }

    void grapheDansLaFeuille_data()
    {
        QTest::addColumn<QByteArray>("corps");

        // A chart's cached series: values and labels at the sheet's own places.
        const QByteArray serie = F::number(0, 0, 20) + F::label(1, 0, "Pomme") + F::blank(2, 1) + F::number(2, 2, 7);
        const QByteArray graphe = F::bof(0x0020) + F::enregistrement(0x1002, QByteArray(16, '\0')) + serie + F::eof();
        const QByteArray cellules = F::row(0, 0, 3) + F::row(2, 0, 3) + F::labelSst(0, 0, 0) + F::labelSst(2, 1, 1)
                                    + F::number(2, 2, 15);
        const QByteArray debut = F::index(0, 3) + F::dimensions(3, 3);
        QTest::newRow("graphe apres les cellules") << debut + cellules + F::dbcell() + graphe + F::window2();
        QTest::newRow("graphe entre les cellules sans DBCELL")
            << debut + F::row(0, 0, 3) + F::labelSst(0, 0, 0) + graphe + F::row(2, 0, 3) + F::labelSst(2, 1, 1)
                   + F::number(2, 2, 15) + F::window2();
        QTest::newRow("graphe contenant un graphe")
            << debut + cellules + F::bof(0x0020) + serie + graphe + F::number(1, 1, 3) + F::eof() + F::window2();
        QTest::newRow("graphe et son CONTINUE")
            << debut + cellules + F::bof(0x0020) + F::enregistrement(0x1002, QByteArray(4, '\0'))
                   + F::enregistrement(0x003C, F::bof(0x0010) + F::eof()) + serie + F::eof() + F::window2();
    }

    // Deliberate deviation: a substream nested in a sheet no longer ends it.
    // A chart embedded in a worksheet (a substream nested in the sheet's) is
    // not the sheet's: its cells, its BOF and its EOF change nothing, and the
    // sheet and the sheets after it are read to their own EOF.
    void grapheDansLaFeuille()
    {
        QFETCH(QByteArray, corps);
        XlsWorkbook classeur;
        const QByteArray flux = F::classeur(F::sst({"Nom", "Poire", "apres"}),
                                            {corps, F::corpsFeuille(1, 1, F::labelSst(0, 0, 2))});
        QVERIFY(charger(classeur, flux));
        QCOMPARE(classeur.SheetCount(), quint64(2));
        XlsWorksheet* feuille = classeur.Sheet(0);
        const QList<QByteArray> lues{texte(feuille, 0, 0), texte(feuille, 0, 1), texte(feuille, 1, 0),
                                     texte(feuille, 1, 1), texte(feuille, 2, 1), texte(feuille, 2, 2)};
        QCOMPARE(lues, (QList<QByteArray>{"Nom", "", "", "", "Poire", "15"}));
        QCOMPARE(feuille->RowCount(), quint64(3));
        QCOMPARE(feuille->ColumnCount(), quint64(3));
        QCOMPARE(texte(classeur.Sheet(1), 0, 0), QByteArray("apres"));
        const std::vector<Worksheet> feuilles = feuillesLues(flux);
        QCOMPARE(feuilles.size(), size_t(2));
        QCOMPARE(feuilles.at(0).bof.type, quint16(0x0010));
        QCOMPARE(feuilles.at(0).window2.dataSize, quint32(18));
    }

    // A chart cut by the end of the stream is read as far as it goes, as a
    // sheet is; a few bytes too short for a record still mark the stream damaged.
    void grapheDansLaFeuilleCoupe()
    {
        XlsWorkbook classeur;
        const QByteArray flux = F::bof(0x0005) + F::sst({"Nom"}) + F::eof() + F::bof(0x0010)
                                + F::corpsFeuille(1, 1, F::labelSst(0, 0, 0)) + F::bof(0x0020) + F::number(0, 0, 20);
        QVERIFY(charger(classeur, flux));
        QCOMPARE(classeur.SheetCount(), quint64(1));
        QCOMPARE(texte(classeur.Sheet(0), 0, 0), QByteArray("Nom"));
        QVERIFY(!charger(classeur, flux + F::depuisHex("0302 FF")));
        QVERIFY(classeur.StreamDamaged());
    }

    // Deliberate deviation: LABEL cells hold their text.
    void celluleLabelAvecTexte()
    {
        XlsWorkbook classeur;
        const QByteArray cellules = F::label(0, 0, "ancien") + F::labelSst(0, 1, 0);
        QVERIFY(charger(classeur, F::classeur(F::sst({"nouveau"}), {F::corpsFeuille(1, 2, cellules)})));
        QCOMPARE(texte(classeur.Sheet(0), 0, 0), QByteArray("ancien"));
        QCOMPARE(texte(classeur.Sheet(0), 0, 1), QByteArray("nouveau"));
    }

    // Deliberate deviation: a row block also ends without a DBCELL record,
    // before a ROW record after its cells and before the sheet's own records
    // (as common writers emit them), so the rest of the sheet is read as a
    // sheet, not swallowed by the block; other records between its cells (here
    // merged cells) are stepped over and the cells after them read.
    void blocsDeLignesSansDbcell()
    {
        XlsWorkbook classeur;
        const QByteArray corps = F::index(0, 4) + F::dimensions(4, 1) + F::row(0, 0, 1) + F::row(1, 0, 1)
                                 + F::labelSst(0, 0, 0) + F::labelSst(1, 0, 1) + F::row(2, 0, 1) + F::row(3, 0, 1)
                                 + F::labelSst(2, 0, 2) + F::blank(3, 0) + F::enregistrement(0x00E5, QByteArray(2, '\0'))
                                 + F::labelSst(3, 0, 3) + F::window2();
        const QByteArray flux = F::classeur(F::sst({"a", "b", "c", "d"}), {corps, corps});
        QVERIFY(charger(classeur, flux));
        QCOMPARE(classeur.SheetCount(), quint64(2));
        const std::vector<Worksheet> feuilles = feuillesLues(flux);
        const Worksheet& feuille = feuilles.at(0);
        QCOMPARE(feuille.cellTable.rowBlocks.size(), size_t(2));
        QCOMPARE(feuille.window2.dataSize, quint32(18));
        QCOMPARE(feuille.eof.recordSize, quint32(4));
        QCOMPARE(texte(classeur.Sheet(1), 2, 0), QByteArray("c"));
        QCOMPARE(texte(classeur.Sheet(1), 3, 0), QByteArray("d"));
    }

    void celluleHorsDesDimensions()
    {
        XlsWorkbook classeur;
        const QByteArray cellules = F::labelSst(7, 4, 0) + F::labelSst(0, 300, 0) + F::labelSst(0, 0, 99);
        QVERIFY(charger(classeur, F::classeur(F::sst({"loin"}), {F::corpsFeuille(1, 1, cellules)})));
        XlsWorksheet* feuille = classeur.Sheet(0);
        QCOMPARE(feuille->RowCount(), quint64(8));
        QCOMPARE(feuille->ColumnCount(), quint64(5));
        QCOMPARE(texte(feuille, 7, 4), QByteArray("loin"));
        QCOMPARE(texte(feuille, 0, 0), QByteArray());
    }

    void dimensionsDemesurees()
    {
        XlsWorkbook classeur;
        const QByteArray corps = F::index(0, 0) + F::enregistrement(0x0200, F::depuisHex("00000000 FFFFFFFF 0000 FFFF 0000"))
                                 + F::window2();
        QVERIFY(charger(classeur, F::classeur(F::sst({}), {corps})));
        QCOMPARE(classeur.Sheet(0)->RowCount(), quint64(65536));
        QCOMPARE(classeur.Sheet(0)->ColumnCount(), quint64(256));
        QVERIFY(!classeur.Sheet(0)->CellIfPresent(65535, 255));
    }

    void fluxSansBof_data()
    {
        QTest::addColumn<QByteArray>("flux");
        QTest::newRow("vide") << QByteArray();
        QTest::newRow("autre enregistrement") << F::eof() + F::bof(0x0005);
        QTest::newRow("graphe seul") << F::bof(0x0020) + F::eof();
    }

    void fluxSansBof()
    {
        QFETCH(QByteArray, flux);
        XlsWorkbook classeur;
        QVERIFY(charger(classeur, flux));
        QCOMPARE(classeur.SheetCount(), quint64(0));
        QVERIFY(!classeur.Sheet(0));
    }

    void fluxEndommage_data()
    {
        QTest::addColumn<QByteArray>("flux");
        QTest::addColumn<bool>("charge");

        const QByteArray valide = F::classeur(F::sst({"a"}), {F::corpsFeuille(1, 1, F::labelSst(0, 0, 0))});
        QTest::newRow("enregistrement plus long que le flux") << valide.left(valide.size() - 2) << false;
        QTest::newRow("CONTINUE plus long que le flux")
            << valide + F::depuisHex("3C00 FF00 0102") << false;
        QTest::newRow("moins de 4 octets au bout") << valide.left(valide.size() - 4) + "\x0A" << false;
        QTest::newRow("feuille sans EOF") << valide.left(valide.size() - 4) << true;
        QTest::newRow("chaines au-dela de la table")
            << F::classeur(F::enregistrement(0x00FC, F::depuisHex("02000000 02000000 0300 00 6162")), {}) << false;
        QTest::newRow("plus de chaines annoncees que presentes")
            << F::classeur(F::enregistrement(0x00FC, F::depuisHex("05000000 05000000 0100 00 61")), {}) << false;
        QTest::newRow("texte riche au-dela de la table")
            << F::classeur(F::enregistrement(0x00FC, F::depuisHex("01000000 01000000 0100 08 0500 61 00000000")), {})
            << false;
        QTest::newRow("MULRK aux colonnes incoherentes")
            << F::classeur(F::sst({}), {F::corpsFeuille(1, 3, F::enregistrement(0x00BD, F::depuisHex(
                                                                 "0000 0000 0F00 02000000 0F00 06000000 0700")))})
            << false;
        QTest::newRow("LABELSST trop court")
            << F::classeur(F::sst({"a"}), {F::corpsFeuille(1, 1, F::enregistrement(0x00FD, F::depuisHex("0000 0000 0F00")))})
            << false;
        QTest::newRow("DIMENSIONS trop court")
            << F::classeur(F::sst({}), {F::enregistrement(0x0200, F::depuisHex("00000000"))}) << false;
    }

    // A damaged workbook stream fails the load; it never reads outside the
    // stream (the sanitizer build checks that).
    void fluxEndommage()
    {
        QFETCH(QByteArray, flux);
        QFETCH(bool, charge);
        XlsWorkbook classeur;
        QCOMPARE(charger(classeur, flux), charge);
        QCOMPARE(classeur.StreamDamaged(), !charge);
        if (!charge)
            QCOMPARE(classeur.SheetCount(), quint64(0));
    }

    // Deliberate deviation: a compound file without a "Workbook" stream is
    // refused instead of loading with no sheet.
    void sansFluxWorkbook()
    {
        XlsWorkbook classeur;
        QVERIFY(!charger(classeur, F::classeur(F::sst({"a"}), {F::corpsFeuille(1, 1, F::labelSst(0, 0, 0))}),
                         QStringLiteral("Book")));
        QVERIFY(!classeur.Sheet(0));
        QVERIFY(!classeur.LoadFile(nullptr));
    }

    // A stream of ~1.5 MB: globals padded so that a CONTINUE header of a
    // shared-string table larger than the reading window starts `decalage`
    // bytes before the window's first edge, then a sheet of 20,000 rows.
    static QByteArray grandFlux(int decalage, int lignes = 20000)
    {
        QList<QByteArray> chaines;
        for (int i = 0; i < 30000; ++i)
            chaines.append(QByteArray("cha\xEEne ") + QByteArray::number(i));
        QList<QByteArray> morceaux{QByteArray()};
        QByteArray entete(8, '\0');
        qToLittleEndian<quint32>(quint32(chaines.size()), entete.data());
        qToLittleEndian<quint32>(quint32(chaines.size()), entete.data() + 4);
        morceaux.first() = entete;
        for (const QByteArray& c : chaines) {
            QByteArray chaine(3, '\0');
            qToLittleEndian<quint16>(quint16(c.size()), chaine.data());
            chaine += c;
            if (morceaux.last().size() + chaine.size() > 8224)
                morceaux.append(QByteArray());
            morceaux.last() += chaine;
        }
        QByteArray sst = F::enregistrement(0x00FC, morceaux.first());
        for (qsizetype i = 1; i < morceaux.size(); ++i)
            sst += F::enregistrement(0x003C, morceaux.at(i));

        const qint64 fenetre = 1 << 18;
        const QByteArray bof = F::bof(0x0005);
        qint64 bourrage = fenetre - decalage - bof.size() - 4 - morceaux.first().size();
        QByteArray globales = bof;
        while (bourrage > 0) {
            const qint64 longueur = qMin<qint64>(bourrage - 4, 8000);
            const qint64 reste = bourrage - (longueur + 4);
            // Never leave less than a record header to fill.
            const qint64 pris = reste > 0 && reste < 4 ? longueur - 4 : longueur;
            globales += F::enregistrement(0x0800, QByteArray(pris, 'z'));
            bourrage -= pris + 4;
        }
        globales += sst + F::eof();

        QByteArray cellules;
        for (int r = 0; r < lignes; ++r)
            cellules += F::row(quint16(r), 0, 3) + F::labelSst(quint16(r), 0, quint32(r % 30000))
                        + F::number(quint16(r), 1, r) + F::formula(quint16(r), 2) + F::string("x");
        return globales + F::bof(0x0010) + F::dimensions(quint32(lignes), 3) + cellules + F::window2() + F::eof();
    }

    static QList<QByteArrayList> toutesLesCellules(XlsWorkbook& classeur)
    {
        QList<QByteArrayList> lignes;
        for (quint64 f = 0; f < classeur.SheetCount(); ++f) {
            XlsWorksheet* feuille = classeur.Sheet(f);
            for (quint64 l = 0; l < feuille->RowCount(); ++l) {
                QByteArrayList ligne;
                for (quint64 c = 0; c < feuille->ColumnCount(); ++c)
                    ligne.append(texte(feuille, l, c));
                lignes.append(ligne);
            }
        }
        return lignes;
    }

    // The file is read through a window: records cut by its edges, a table
    // larger than it, must give what the whole stream in memory gives.
    void fluxPlusGrandQueLaFenetre_data()
    {
        QTest::addColumn<int>("decalage");
        for (int decalage : {0, 1, 2, 3, 4, 5, 8, 100})
            QTest::addRow("CONTINUE a %d octet(s) du bord", decalage) << decalage;
    }

    void fluxPlusGrandQueLaFenetre()
    {
        QFETCH(int, decalage);

        const QByteArray flux = grandFlux(decalage);
        XlsWorkbook enMemoire;
        QCOMPARE(enMemoire.ParseStream(flux.constData(), quint64(flux.size())), quint64(flux.size()));
        QVERIFY(!enMemoire.StreamDamaged());
        XlsWorkbook parFenetre;
        QVERIFY(charger(parFenetre, flux));
        const QList<QByteArrayList> attendues = toutesLesCellules(enMemoire);
        QCOMPARE(attendues.size(), qsizetype(20000));
        QCOMPARE(attendues.at(19999), (QByteArrayList{"cha\xEEne 19999", "19999", "x"}));
        QCOMPARE(toutesLesCellules(parFenetre), attendues);
    }

    void fichierCoupeEnCoursDeFlux()
    {
        ConstructeurComposite composite;
        composite.ajouterFlux(QStringLiteral("Workbook"), grandFlux(0, 2000));
        QByteArray octets = composite.construire();
        octets.truncate(octets.size() - 300000);
        m_dossier->ecrireFichier(QStringLiteral("coupe.xls"), octets);
        XlsWorkbook classeur;
        QVERIFY(!classeur.LoadFile(m_dossier->fichier(QStringLiteral("coupe.xls")).toLocal8Bit().constData()));
        QVERIFY(!classeur.Sheet(0));
    }

    // xlwt writes no DBCELL: every row of every sheet must still be read.
    void classeurXlwt()
    {
        XlsWorkbook classeur;
        QVERIFY(classeur.LoadFile(donnees("contacts_xlwt.xls").toLocal8Bit().constData()));
        QCOMPARE(classeur.SheetCount(), quint64(3));
        XlsWorksheet* contacts = classeur.Sheet(0);
        QCOMPARE(contacts->RowCount(), quint64(201));
        QCOMPARE(contacts->ColumnCount(), quint64(11));
        QCOMPARE(texte(contacts, 0, 0), QByteArray("Civilit\xE9"));
        QCOMPARE(texte(contacts, 200, 8), QByteArray("contact.199@exemple.fr"));
        QCOMPARE(texte(contacts, 200, 10), QByteArray("33100000199"));
        XlsWorksheet* suite = classeur.Sheet(1);
        QCOMPARE(suite->RowCount(), quint64(65536));
        QCOMPARE(texte(suite, 32768, 0), QByteArray("Ligne 32768"));
        QCOMPARE(texte(suite, 32768, 2), QByteArray("1"));
        QCOMPARE(texte(suite, 65535, 0), QByteArray("Ligne 65535"));
        QCOMPARE(texte(suite, 40000, 1), QByteArray("Besan\xE7on"));
        QCOMPARE(classeur.Sheet(2)->RowCount(), quint64(0));
        std::vector<char> flux;
        QCOMPARE(classeur.Container().ReadStream(u"Workbook", flux), int(CompoundFileReader::StreamRead));
        const std::vector<Worksheet> feuilles = feuillesLues(QByteArray(flux.data(), qsizetype(flux.size())));
        QCOMPARE(feuilles.size(), size_t(3));
        for (const Worksheet& feuille : feuilles)
            for (const auto& bloc : feuille.cellTable.rowBlocks)
                QCOMPARE(bloc.dbCell.recordSize, quint32(0));
    }
};

QTEST_GUILESS_MAIN(TestXlsWorkbook)
#include "tst_XlsWorkbook.moc"
