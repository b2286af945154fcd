// The main window's central error display: which box each kind of exception
// gets, and how a display from another thread is queued.
#include "DossierDonneesTest.h"
#include "RepondeurModal.h"

#include "Trel.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QClipboard>
#include <QtTest>

#include <memory>

class TestTrel : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void boite_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("titre");
        QTest::addColumn<int>("icone");
        QTest::addColumn<bool>("avecDetails");
        QTest::newRow("pointeur nul: erreur 101") << -1 << QStringLiteral("Erreur") << int(QMessageBox::Critical)
                                                  << false;
        QTest::newRow("information 5001") << 5001 << QStringLiteral("Quorvane") << int(QMessageBox::Information)
                                          << false;
        QTest::newRow("erreur 300") << 300 << QStringLiteral("Erreur") << int(QMessageBox::Critical) << true;
        QTest::newRow("4999 est une erreur") << 4999 << QStringLiteral("Erreur") << int(QMessageBox::Critical)
                                             << true;
        QTest::newRow("6000 est une erreur") << 6000 << QStringLiteral("Erreur") << int(QMessageBox::Critical)
                                             << true;
    }

    void boite()
    {
        QFETCH(int, code);
        QFETCH(QString, titre);
        QFETCH(int, icone);
        QFETCH(bool, avecDetails);
        // The traced line is longer than what the details keep, so the checks below can see that
        // only a tail of the traces is shown.
        Trace::tracer(QString(3000, QLatin1Char('x')));
        std::unique_ptr<ExceptionsQuorvane> exception;
        if (code >= 0)
            exception.reset(new ExceptionsQuorvane(code, QStringList{QStringLiteral("/tmp/a.dat"),
                                                                     QStringLiteral("Classe::methode")}));
        // With a null exception, the displayed text must equal that of an exception with code 101,
        // which is what the first row's name states.
        const QString message = exception ? exception->getMessage()
                                          : std::unique_ptr<ExceptionsQuorvane>(new ExceptionsQuorvane(101))
                                                ->getMessage();
        RepondeurModal repondeur;
        Trel::afficherException(exception.get());
        QCOMPARE(repondeur.boites().size(), 1);
        const RepondeurModal::Boite vue = repondeur.boites().first();
        QCOMPARE(vue.titre, titre);
        QCOMPARE(int(vue.icone), icone);
        QCOMPARE(vue.texte, message);
        QCOMPARE(!vue.details.isEmpty(), avecDetails);
        if (avecDetails) {
            // The box's text view turns CR LF into line feeds; the clipboard holds the text as built.
            const QString details = QApplication::clipboard()->text();
            QCOMPARE(vue.details, QString(details).remove(QLatin1Char('\r')));
            const QString debut = QStringLiteral("/tmp/a.dat\nClasse::methode\n----------------------------------\n");
            QVERIFY(details.startsWith(debut));
            // After the dashed separator come the last traces, in the local 8-bit encoding:
            // between 1901 and 2000 bytes, and found word for word in the trace file.
            const QByteArray fin = details.mid(debut.size()).toLocal8Bit();
            QVERIFY(fin.size() <= 2000);
            QVERIFY(fin.size() > 1900);
            QVERIFY(m_dossier->lireTraces().contains(fin));
        }
    }

    void depuisUnAutreFil()
    {
        // Creating the singleton here first gives it this thread's affinity, so a call from the
        // worker has to go through this thread's event loop.
        Trel::instance();
        std::unique_ptr<ExceptionsQuorvane> exception(new ExceptionsQuorvane(CodeErreur::FICHIER_LIRE));
        RepondeurModal repondeur;
        // The lambda captures exception by reference; that is only sound because wait() below
        // returns before the pointer goes out of scope.
        std::unique_ptr<QThread> fil(QThread::create([&]() { Trel::afficherException(exception.get()); }));
        fil->start();
        // The other thread returns at once: the box only comes up in this thread's loop.
        QVERIFY(fil->wait(5000));
        QCOMPARE(repondeur.boites().size(), 0);
        // QTRY_COMPARE runs the event loop until the queued display has produced its box, or until
        // its timeout expires.
        QTRY_COMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Erreur"));
    }

    void singleton()
    {
        QCOMPARE(Trel::instance(), Trel::instance());
        QCOMPARE(Trel::instance()->objectName(), QStringLiteral("TrelClass"));
    }
};

QTEST_MAIN(TestTrel)
#include "tst_Trel.moc"
