/*
 * Cross-checks YExcel::XlsWorkbook against the FreeXL library on real .xls files. Each side turns
 * every sheet into rows of strings, then the test compares the sheet count, each sheet's row count
 * and every row in turn. FreeXL numbers are printed with no decimals and its texts read as UTF-8,
 * while this reader's texts are decoded from Windows-1252, so both sides meet as Qt strings.
 */
#include "DossierDonneesTest.h"

#include "contacts/CodageWindows1252.h"
#include "contacts/XlsWorkbook.h"

#include <freexl.h>

#include <QTest>

#include <cstring>
#include <memory>

// Cross-check: the sheets of real .xls files read by this reader and by the
// FreeXL library give the same rows, cell for cell.
class TestLectureReferenceXls : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    using Feuille = QList<QStringList>;

    // Returns one Feuille per sheet, or an empty list if the file fails to open, which then fails
    // the sheet-count check. The handle is closed on both paths.
    static QList<Feuille> lireAvecFreeXl(const QByteArray& chemin)
    {
        QList<Feuille> feuilles;
        const void* classeur = nullptr;
        if (freexl_open(chemin.constData(), &classeur) != FREEXL_OK) {
            freexl_close(classeur);
            return feuilles;
        }
        unsigned int nombre = 0;
        freexl_get_info(classeur, FREEXL_BIFF_SHEET_COUNT, &nombre);
        for (unsigned int f = 0; f < nombre; ++f) {
            Feuille feuille;
            unsigned int lignes = 0;
            unsigned short colonnes = 0;
            freexl_select_active_worksheet(classeur, static_cast<unsigned short>(f));
            freexl_worksheet_dimensions(classeur, &lignes, &colonnes);
            // Walks the dimensions that FreeXL reports. A cell it cannot return becomes
            // "<erreur>", so the comparison shows exactly where the two readers part.
            for (unsigned int l = 0; l < lignes; ++l) {
                QStringList ligne;
                for (unsigned short c = 0; c < colonnes; ++c) {
                    FreeXL_CellValue valeur;
                    if (freexl_get_cell_value(classeur, l, c, &valeur) != FREEXL_OK) {
                        ligne.append(QStringLiteral("<erreur>"));
                        continue;
                    }
                    switch (valeur.type) {
                    case FREEXL_CELL_INT:
                        ligne.append(QString::number(valeur.value.int_value));
                        break;
                    case FREEXL_CELL_DOUBLE:
                        // Doubles are printed with no decimal part, as whole numbers.
                        ligne.append(QString::asprintf("%.0f", valeur.value.double_value));
                        break;
                    case FREEXL_CELL_NULL:
                        // An empty cell gives an empty QString, which matches a cell that is
                        // absent on the other side.
                        ligne.append(QString());
                        break;
                    default:
                        ligne.append(QString::fromUtf8(valeur.value.text_value));
                        break;
                    }
                }
                feuille.append(ligne);
            }
            feuilles.append(feuille);
        }
        freexl_close(classeur);
        return feuilles;
    }

    static QList<Feuille> lireAvecNotreLecteur(const QByteArray& chemin)
    {
        QList<Feuille> feuilles;
        YExcel::XlsWorkbook classeur;
        if (!classeur.LoadFile(chemin.constData()))
            return feuilles;
        for (quint64 f = 0; f < classeur.SheetCount(); ++f) {
            const YExcel::XlsWorksheet* source = classeur.Sheet(f);
            Feuille feuille;
            for (quint64 l = 0; l < source->RowCount(); ++l) {
                QStringList ligne;
                for (quint64 c = 0; c < source->ColumnCount(); ++c) {
                    // Uses CellIfPresent rather than CellAt, because CellAt creates missing cells
                    // and can grow the sheet while this loop walks it.
                    const YExcel::XlsCell* cellule = source->CellIfPresent(l, c);
                    const char* texte = cellule ? cellule->Text() : nullptr;
                    // Cell texts are null-terminated bytes decoded as Windows-1252. A missing cell
                    // or a null text gives an empty string.
                    ligne.append(texte ? CodageWindows1252::decoder(texte, qsizetype(std::strlen(texte))) : QString());
                }
                feuille.append(ligne);
            }
            feuilles.append(feuille);
        }
        return feuilles;
    }

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void memesLignesQueLaReference_data()
    {
        QTest::addColumn<QString>("fichier");
        QTest::addColumn<int>("feuilles");

        // Paths are rooted at QUORVANE_SOURCE_DIR. The integer is the number of sheets FreeXL must
        // find in the file.
        const QString source = qEnvironmentVariable("QUORVANE_SOURCE_DIR");
        QTest::newRow("contacts xlwt, trois feuilles, table de chaines continuee")
            << source + QStringLiteral("/tests/contacts/donnees/contacts_xlwt.xls") << 3;
        QTest::newRow("petit classeur xlwt") << source + QStringLiteral("/tools/fuzz-contacts/corpus/xls/petit.xls") << 1;
    }

    void memesLignesQueLaReference()
    {
        QFETCH(QString, fichier);
        QFETCH(int, feuilles);

        // Both readers are given the same local 8-bit path.
        const QByteArray chemin = fichier.toLocal8Bit();
        const QList<Feuille> reference = lireAvecFreeXl(chemin);
        QCOMPARE(reference.size(), qsizetype(feuilles));
        const QList<Feuille> lues = lireAvecNotreLecteur(chemin);
        QCOMPARE(lues.size(), reference.size());
        for (qsizetype f = 0; f < reference.size(); ++f) {
            QCOMPARE(lues.at(f).size(), reference.at(f).size());
            for (qsizetype l = 0; l < reference.at(f).size(); ++l)
                QCOMPARE(lues.at(f).at(l), reference.at(f).at(l));
        }
        // The accents are there on both sides, not replacement characters.
        QVERIFY(lues.first().first().join(QString()).contains(QStringLiteral("é")));
    }
};

QTEST_GUILESS_MAIN(TestLectureReferenceXls)
#include "tst_LectureReferenceXls.moc"
