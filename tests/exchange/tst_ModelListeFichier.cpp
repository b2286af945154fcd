/*
 * Qt Test suite for ModelListeFichier, a two-column model listing files by name and size. Each
 * test builds its own model, usually watched by a QAbstractItemModelTester so that any breach of
 * Qt's model contract fails the test. Files are written into a data folder that init creates
 * before each test and cleanup deletes after it, so no file passes from one test to the next. The
 * tests check cell text, headers and flags, the refusal of duplicate names, removal notices, and
 * both the new order and the returned rows of monter and descendre.
 */
#include "DossierDonneesTest.h"

#include "exchange/ModelListeFichier.h"
#include "outils/OutilsTexte.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class tst_ModelListeFichier : public QObject
{
    Q_OBJECT

private:
    // Recreated by init and reset by cleanup, so each test writes into a fresh folder.
    std::unique_ptr<DossierDonneesTest> m_dossier;

    // Writes taille bytes of 'x' at the path relative to the folder and returns the full path; a
    // taille of 0 gives an empty file.
    QString creerFichier(const QString& relatif, qsizetype taille)
    {
        m_dossier->ecrireFichier(relatif, QByteArray(taille, 'x'));
        return m_dossier->fichier(relatif);
    }

    // Five files A..E in that order.
    void remplir(ModelListeFichier& modele, int n = 5)
    {
        // Row i gets the one-byte file named 'A' + i, so n = 3 gives "A", "B", "C". A failing
        // QVERIFY returns from this helper only, but the test is still marked failed.
        for (int i = 0; i < n; ++i)
            QVERIFY(modele.ajouterFichier(new QFile(creerFichier(QString(QChar(u'A' + i)), 1))));
    }

    // Joins the column-0 text of every row, so a fresh five-row model reads "ABCDE" and any move
    // shows up as a permuted string.
    static QString ordre(const ModelListeFichier& modele)
    {
        QString texte;
        for (int r = 0; r < modele.rowCount(); ++r)
            texte += modele.data(modele.index(r, 0)).toString();
        return texte;
    }

private slots:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void colonnesEtEntetes()
    {
        ModelListeFichier modele;
        // QtTest reporting mode turns each contract violation the tester sees into a test failure.
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Three rows: an empty file, a 1024-byte file, and a path that is never written.
        QVERIFY(modele.ajouterFichier(new QFile(creerFichier("docs/vide.pdf", 0))));
        QVERIFY(modele.ajouterFichier(new QFile(creerFichier("docs/kilo.pdf", 1024))));
        QVERIFY(modele.ajouterFichier(new QFile(m_dossier->fichier("absent.pdf"))));

        QCOMPARE(modele.columnCount(), 2);
        QCOMPARE(modele.data(modele.index(0, 0)).toString(), QStringLiteral("vide.pdf"));
        // An empty file shows an empty size, as does the missing file below; only the 1024-byte
        // file shows tailleLisible.
        QCOMPARE(modele.data(modele.index(0, 1)).toString(), QString());
        QCOMPARE(modele.data(modele.index(1, 1)).toString(), tailleLisible(1024));
        QCOMPARE(modele.data(modele.index(1, 1), Qt::EditRole).toString(), tailleLisible(1024));
        QCOMPARE(modele.data(modele.index(2, 1)).toString(), QString());
        // The size cell answers DisplayRole and EditRole but offers no tooltip.
        QCOMPARE(modele.data(modele.index(1, 1), Qt::ToolTipRole), QVariant());
        QCOMPARE(modele.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nom"));
        QCOMPARE(modele.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Taille"));
        // A section past the two columns and any vertical header give an invalid QVariant.
        QCOMPARE(modele.headerData(2, Qt::Horizontal), QVariant());
        QCOMPARE(modele.headerData(0, Qt::Vertical), QVariant());
        // Deliberate: the root has no flags (Qt's model contract), not "enabled".
        QCOMPARE(modele.flags(QModelIndex()), Qt::NoItemFlags);
        QCOMPARE(modele.flags(modele.index(0, 0)), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren);
    }

    // The model has two columns; a third cell (reachable only by a hand-made
    // index) still reads "-".
    void colonneHorsTableau()
    {
        // Local subclass that exposes the protected createIndex, which can build the column-2
        // index that index() would refuse.
        struct Modele : ModelListeFichier
        {
            QModelIndex cellule(int r, int c) const { return createIndex(r, c); }
        } modele;
        remplir(modele, 1);
        QCOMPARE(modele.data(modele.cellule(0, 2)).toString(), QStringLiteral("-"));
    }

    // Duplicates are judged by file name alone and case-sensitively: deux/lettre.pdf is refused
    // after un/lettre.pdf, while deux/Lettre.pdf is accepted.
    void doublonRefuse()
    {
        ModelListeFichier modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(modele.ajouterFichier(new QFile(creerFichier("un/lettre.pdf", 3))));
        // autre lives on the stack, so a refused file must be neither kept nor freed by the model.
        QFile autre(creerFichier("deux/lettre.pdf", 3));
        QVERIFY(!modele.ajouterFichier(&autre));
        QVERIFY(modele.ajouterFichier(new QFile(creerFichier("deux/Lettre.pdf", 3))));
        QCOMPARE(modele.rowCount(), 2);

        // Takes paths instead of QFile objects; trois/lettre.pdf repeats an existing name and is
        // dropped, so only annexe.pdf joins, after the earlier rows.
        modele.ajouterFichiers({creerFichier("trois/lettre.pdf", 1), creerFichier("trois/annexe.pdf", 1)});
        QCOMPARE(modele.getChemins(),
                 QStringList({m_dossier->fichier("un/lettre.pdf"), m_dossier->fichier("deux/Lettre.pdf"),
                              m_dossier->fichier("trois/annexe.pdf")}));
    }

    void supprimerEtVider()
    {
        ModelListeFichier modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        remplir(modele);
        QSignalSpy retraits(&modele, &QAbstractItemModel::rowsRemoved);
        // Rows 5 and -1 lie outside 0..4 and must emit no rowsRemoved.
        modele.supprimerFichier(5);
        modele.supprimerFichier(-1);
        QCOMPARE(retraits.count(), 0);
        modele.supprimerFichier(1);
        QCOMPARE(ordre(modele), QStringLiteral("ACDE"));
        // Five notices in all: one for B, then one for each of the four rows vider removes.
        modele.vider();
        QCOMPARE(modele.rowCount(), 0);
        QCOMPARE(retraits.count(), 5);
    }

    void deplacements_data()
    {
        QTest::addColumn<int>("nombre");
        QTest::addColumn<bool>("versLeHaut");
        QTest::addColumn<QList<int>>("selection");
        QTest::addColumn<QString>("ordreAttendu");
        QTest::addColumn<QList<int>>("lignesAttendues");

        // The selected rows end up at the top in their old order: raising rows 3 and 1 of ABCDE
        // gives BDACE, with B at 0 and D at 1. monter returns the new rows in ascending order;
        // descendre returns them in descending order, so lowering rows 1 and 3 gives ACEBD and {4,
        // 3}.
        QTest::newRow("monter 1 et 3") << 5 << true << QList<int>{3, 1} << "BDACE" << QList<int>{0, 1};
        QTest::newRow("descendre 1 et 3") << 5 << false << QList<int>{1, 3} << "ACEBD" << QList<int>{4, 3};
        QTest::newRow("monter 0 et 2") << 5 << true << QList<int>{0, 2} << "ACBDE" << QList<int>{0, 1};
        // A row already at the edge stays put and is still returned at its own row.
        QTest::newRow("monter la premiere") << 3 << true << QList<int>{0} << "ABC" << QList<int>{0};
        QTest::newRow("descendre la derniere") << 3 << false << QList<int>{2} << "ABC" << QList<int>{2};
        QTest::newRow("descendre 0 et 4 en fin") << 5 << false << QList<int>{0, 4} << "BCDAE" << QList<int>{4, 3};
        QTest::newRow("monter rien") << 3 << true << QList<int>{} << "ABC" << QList<int>{};
        QTest::newRow("descendre rien") << 3 << false << QList<int>{} << "ABC" << QList<int>{};
    }

    void deplacements()
    {
        QFETCH(int, nombre);
        QFETCH(bool, versLeHaut);
        QFETCH(QList<int>, selection);
        QFETCH(QString, ordreAttendu);
        QFETCH(QList<int>, lignesAttendues);

        ModelListeFichier modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        remplir(modele, nombre);
        const QList<int> lignes = versLeHaut ? modele.monter(selection) : modele.descendre(selection);
        // Order and count are compared in one string first, so a failure shows both before the
        // exact list is checked.
        QCOMPARE(ordre(modele) + u'|' + QString::number(lignes.size()), ordreAttendu + u'|' + QString::number(lignesAttendues.size()));
        QCOMPARE(lignes, lignesAttendues);
    }
};

// Runs under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_ModelListeFichier)
#include "tst_ModelListeFichier.moc"
