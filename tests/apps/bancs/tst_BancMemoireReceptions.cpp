// bench-memoire-receptions run as a user runs it, on a few small letters:
// each round writes its received letters into the temporary folder, and
// leaves nothing there once the program has ended. (Each round left its
// letters and its data folder behind: some 431 MB a round by default.)
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestBancMemoireReceptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rienNeResteDansLeDossierTemporaire()
    {
        QTemporaryDir temporaire;
        QVERIFY(temporaire.isValid());
        // Qt's runtime folder, made in the temporary folder when none is set,
        // is the session's, not the program's.
        QTemporaryDir execution;
        QVERIFY(execution.isValid());
        QProcessEnvironment environnement = QProcessEnvironment::systemEnvironment();
        environnement.insert(QStringLiteral("TMPDIR"), temporaire.path());
        environnement.insert(QStringLiteral("XDG_RUNTIME_DIR"), execution.path());
        environnement.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess banc;
        banc.setProcessEnvironment(environnement);
        banc.setProcessChannelMode(QProcess::MergedChannels);
        banc.start(QStringLiteral(QUORVANE_BANC_MEMOIRE_RECEPTIONS),
                   {QStringLiteral("--lettres"), QStringLiteral("20"), QStringLiteral("--taille"), QStringLiteral("1"),
                    QStringLiteral("--tours"), QStringLiteral("2")});
        QVERIFY(banc.waitForFinished(600000));
        const QByteArray sortie = banc.readAll();
        QVERIFY2(banc.exitStatus() == QProcess::NormalExit && banc.exitCode() == 0, sortie.constData());
        // The rounds did run: their figures are there.
        QVERIFY2(sortie.contains("pic de memoire residente"), sortie.constData());
        QStringList restes;
        QDirIterator entrees(temporaire.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
        while (entrees.hasNext())
            restes << entrees.next();
        QVERIFY2(restes.isEmpty(), qPrintable(QStringLiteral("%1 entrees, dont %2")
                                                  .arg(restes.size())
                                                  .arg(restes.mid(0, 5).join(QLatin1Char(' ')))));
    }
};

QTEST_GUILESS_MAIN(TestBancMemoireReceptions)
#include "tst_BancMemoireReceptions.moc"
