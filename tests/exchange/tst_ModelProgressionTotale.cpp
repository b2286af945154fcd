/*
 * Checks a one-cell Qt model that turns steps taken against a total into a percentage and an "n
 * sur total" text. Each test drives the model through setTotal, incrementer, setCourant or
 * setPourcentage, then reads the cell back with data() and toString(). QAbstractItemModelTester
 * checks the model's invariants throughout, and a QSignalSpy or direct connection counts the
 * dataChanged notices.
 */
#include "exchange/ModelProgressionTotale.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

class tst_ModelProgressionTotale : public QObject
{
    Q_OBJECT

private slots:
    void valeurInitiale()
    {
        ModelProgressionTotale modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(modele.rowCount(), 1);
        QCOMPARE(modele.columnCount(), 1);
        // Before any step the cell holds no value, while the text already reports a total of 100.
        QCOMPARE(modele.data(modele.index(0, 0)), QVariant());
        QCOMPARE(modele.toString(), QStringLiteral("0 sur 100"));
    }

    void pourcentages_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("increments");
        QTest::addColumn<double>("pourcentage");
        QTest::addColumn<QString>("texte");

        QTest::newRow("3 sur 4") << 4 << 3 << 75.0 << "3 sur 4";
        QTest::newRow("tout") << 2 << 2 << 100.0 << "2 sur 2";
        // With a zero total the cell reads 0 percent, and the text still counts the one step
        // taken.
        QTest::newRow("rien a faire") << 0 << 1 << 0.0 << "1 sur 0";
    }

    void pourcentages()
    {
        QFETCH(int, total);
        QFETCH(int, increments);
        QFETCH(double, pourcentage);
        QFETCH(QString, texte);

        ModelProgressionTotale modele;
        QAbstractItemModelTester testeur(&modele, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changements(&modele, &QAbstractItemModel::dataChanged);
        modele.setTotal(total);
        // Setting the total alone sends no notice; each increment on this thread sends one, which
        // the final count checks.
        QCOMPARE(changements.count(), 0);
        for (int i = 0; i < increments; ++i)
            modele.incrementer();
        QCOMPARE(QVariantList({modele.data(modele.index(0, 0), Qt::DisplayRole), modele.toString(),
                               changements.count()}),
                 QVariantList({pourcentage, texte, increments}));
    }

    void courantEtPourcentageDirect()
    {
        ModelProgressionTotale modele;
        modele.setTotal(8);
        modele.setCourant(2);
        // 2 steps of 8 trace to 2 / 8 × 100 = 25.0, which EditRole also returns.
        QCOMPARE(modele.data(modele.index(0, 0), Qt::EditRole), QVariant(25.0));
        modele.setPourcentage(42.5);
        QCOMPARE(modele.data(modele.index(0, 0)), QVariant(42.5));
        QCOMPARE(modele.data(modele.index(0, 0), Qt::ToolTipRole), QVariant());
    }

    // Deliberate: notices of progress moved on another thread are emitted on
    // the model's thread, and a burst of them folds into few notices.
    void progressionDepuisUnAutreFil()
    {
        ModelProgressionTotale modele;
        QList<QThread*> fils;
        // A direct connection runs the lambda in the emitting thread, so the list records which
        // thread sent each notice.
        connect(&modele, &QAbstractItemModel::dataChanged, this, [&fils]() { fils << QThread::currentThread(); },
                Qt::DirectConnection);
        modele.setTotal(1000);
        std::unique_ptr<QThread> travailleur(QThread::create([&modele]() {
            for (int i = 0; i < 1000; ++i)
                modele.incrementer();
        }));
        travailleur->start();
        QVERIFY(travailleur->wait(10000));
        // QTRY lets the event loop deliver the updates queued from the worker.
        QTRY_COMPARE(modele.data(modele.index(0, 0)), QVariant(100.0));
        QTRY_VERIFY(!fils.isEmpty());
        // Fewer notices than the 1000 increments shows the burst was folded.
        QVERIFY(fils.count() < 1000);
        QCOMPARE(fils, QList<QThread*>(fils.count(), QThread::currentThread()));
    }
};

QTEST_GUILESS_MAIN(tst_ModelProgressionTotale)
#include "tst_ModelProgressionTotale.moc"
