/*
 * Exercises the Trace logger by reading back the trace file of a fresh DossierDonneesTest, which
 * init creates for each test function and cleanup drops. Most tests note the file's size before
 * tracing and compare only the bytes appended after it, so earlier lines such as the start banner
 * do not interfere. Cases that change process-wide tracing state for good run in a child process:
 * ProcessusEnfant::lancer starts it with the test function's name, the child takes that function's
 * estEnfant branch, and the parent inspects its exit status, code and captured output. The
 * concurrency tests write from several threads, and from a second process, at the same time and
 * check that every line arrives whole and in per-writer order.
 */
#include "DossierDonneesTest.h"
#include "ProcessusEnfant.h"

#include "outils/Trace.h"

#include <QRegularExpression>
#include <QThread>
#include <QTest>

#include <atomic>
#include <memory>

namespace
{
// Selects the Trace entry point texteEcrit calls: QString, a UTF-8 C string, a QByteArray, a
// QStringList, or tracerBase.
enum class Entree { Texte, Utf8, Octets, Liste, Base };
}
// Required so that QTest::addColumn<Entree> and QFETCH can carry the enum through the data table.
Q_DECLARE_METATYPE(Entree)

class TestTrace : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // What the trace file gained since `taille` bytes.
    QByteArray ajoutDepuis(qint64 taille) const { return m_dossier->lireTraces().mid(taille); }

private Q_SLOTS:
    // A new data folder per test function; initEcritLaBanniere relies on the banner this setup
    // leaves at the top of the trace file.
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    // Dropping the folder here means the next init never sees this test's trace file.
    void cleanup() { m_dossier.reset(); }

    void formeDUneLigne()
    {
        // Taking the size first lets ajoutDepuis return only the line this call appends.
        const qint64 avant = m_dossier->lireTraces().size();
        Trace::tracer(QStringLiteral("Operation::run - Le serveur de depot n'est plus accessible"));
        const QByteArray ligne = ajoutDepuis(avant);
        // A timestamp to the second with no zone, a tab, "- ", the text, then CRLF; the ^ and $
        // anchors also prove that exactly one line was appended.
        static const QRegularExpression forme(QStringLiteral(
            "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\t- Operation::run - Le serveur de depot n'est plus accessible\r\n$"));
        // Decoded with fromLocal8Bit because the file holds local 8-bit text; on failure the raw
        // appended bytes are printed.
        QVERIFY2(forme.match(QString::fromLocal8Bit(ligne)).hasMatch(), ligne.constData());
    }

    // Each row's expected bytes are what follows "\t- " on the appended line, CRLF included.
    void texteEcrit_data()
    {
        QTest::addColumn<Entree>("entree");
        QTest::addColumn<QString>("texte");
        QTest::addColumn<QStringList>("liste");
        QTest::addColumn<QByteArray>("attendu");

        // tracer doubles every '%', so "100% et %s" becomes "100%% et %%s"; the next row shows
        // that tracerBase writes them as given.
        QTest::newRow("pourcent double") << Entree::Texte << QStringLiteral("100% et %s") << QStringList()
                                         << QByteArray("100%% et %%s\r\n");
        QTest::newRow("pourcent tel quel en base") << Entree::Base << QStringLiteral("100% et %s") << QStringList()
                                                   << QByteArray("100% et %s\r\n");
        // UTF-8 input ends up in the local 8-bit encoding in the file, so the expected bytes are
        // built with toLocal8Bit.
        QTest::newRow("chaine C UTF-8") << Entree::Utf8 << QStringLiteral("Envoi réussi") << QStringList()
                                        << QStringLiteral("Envoi réussi\r\n").toLocal8Bit();
        // The byte-array entry point also doubles '%': "5%" is written as "5%%".
        QTest::newRow("octets UTF-8") << Entree::Octets << QStringLiteral("déjà 5%") << QStringList()
                                      << QStringLiteral("déjà 5%%\r\n").toLocal8Bit();
        // An empty list writes the literal text "liste vide" instead of an empty line.
        QTest::newRow("liste vide") << Entree::Liste << QString() << QStringList() << QByteArray("liste vide\r\n");
        // List items are joined with tabs, and each item's '%' is doubled, as in "b%" becoming
        // "b%%".
        QTest::newRow("liste de trois") << Entree::Liste << QString()
                                        << QStringList{QStringLiteral("a"), QStringLiteral("b%"), QStringLiteral("c")}
                                        << QByteArray("a\tb%%\tc\r\n");
        // Both outputs stop at an embedded NUL, line end included.
        QTest::newRow("NUL coupe la ligne") << Entree::Texte << QStringLiteral("avant") + QChar(0) + QStringLiteral("apres")
                                            << QStringList() << QByteArray("avant");
    }

    void texteEcrit()
    {
        QFETCH(Entree, entree);
        QFETCH(QString, texte);
        QFETCH(QStringList, liste);
        QFETCH(QByteArray, attendu);

        const qint64 avant = m_dossier->lireTraces().size();
        // Each case sends the row's input through a different entry point; the file is checked the
        // same way for all of them.
        switch (entree) {
        case Entree::Texte:
            Trace::tracer(texte);
            break;
        case Entree::Utf8:
            Trace::tracer(texte.toUtf8().constData());
            break;
        case Entree::Octets:
            Trace::tracer(texte.toUtf8());
            break;
        case Entree::Liste:
            Trace::tracer(liste);
            break;
        case Entree::Base:
            Trace::tracerBase(texte);
            break;
        }
        const QByteArray ligne = ajoutDepuis(avant);
        // The first "\t- " follows the timestamp, so tab > 0 proves a timestamp precedes the text,
        // and mid(tab + 3) skips the separator.
        const qsizetype tab = ligne.indexOf("\t- ");
        QVERIFY(tab > 0);
        QCOMPARE(ligne.mid(tab + 3), attendu);
    }

    // No tracing happens in this function: the three banner lines must already head the file after
    // the fixture's setup. Splitting on LF leaves the CR at the end of each line.
    void initEcritLaBanniere()
    {
        const QList<QByteArray> lignes = m_dossier->lireTraces().split('\n');
        QVERIFY(lignes.size() >= 3);
        QVERIFY(lignes.at(0).endsWith("\t- ##############################\r"));
        QVERIFY(lignes.at(1).endsWith("\t- ###### START APPLICATION #####\r"));
        QVERIFY(lignes.at(2).endsWith("\t- ##############################\r"));
    }

    // Tracing off must silence both entry points, and an init made while off must not write
    // anything; only the line traced after switching back on may appear.
    void traceEteinteNEcritRien()
    {
        // Child branch: the switch to inactive must not leak into the parent's remaining tests.
        if (ProcessusEnfant::estEnfant()) {
            Trace::setActive(false);
            Trace::tracer(QStringLiteral("LIGNE-INVISIBLE"));
            Trace::tracerBase(QStringLiteral("LIGNE-INVISIBLE"));
            // init while inactive only records the path; the next tracerBase then writes to that
            // path.
            Trace::init(m_dossier->fichier(QStringLiteral("autre.log")));
            Trace::setActive(true);
            Trace::tracerBase(QStringLiteral("LIGNE-VISIBLE"));
            return;
        }
        // Reruns this test function in a child and collects its exit status, exit code and output.
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("traceEteinteNEcritRien"));
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, 0);
        // The child's output carries the trace lines, so an invisible line showing up here means
        // the switch was ignored.
        QVERIFY(!r.sortie.contains("LIGNE-INVISIBLE"));
        QVERIFY(r.sortie.contains("\t- LIGNE-VISIBLE\r\n"));

        // Same in this process, for the file: init with tracing off writes no banner.
        Trace::setActive(false);
        // The same path the child used, this time checked in the parent for the file itself.
        const QString autre = m_dossier->fichier(QStringLiteral("autre.log"));
        Trace::init(autre);
        Trace::tracer(QStringLiteral("rien"));
        QCOMPARE(Trace::getChemin(), autre);
        QVERIFY(!QFile::exists(autre));
    }

    // With no path recorded, the first tracer call picks "traces.log" in the current folder and
    // writes the banner before the line.
    void premiereLigneSansInitCreeLeFichierDuDossierCourant()
    {
        Trace::reinitialiser();
        QVERIFY(QDir().mkpath(m_dossier->fichier(QStringLiteral("programme"))));
        // The current folder is the only thing that tells Trace where to create its file here.
        QVERIFY(QDir::setCurrent(m_dossier->fichier(QStringLiteral("programme"))));
        Trace::setActive(true);
        Trace::tracer(QStringLiteral("premiere ligne"));

        QFile f(m_dossier->fichier(QStringLiteral("programme/traces.log")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lignes = f.readAll().split('\n');
        QCOMPARE(lignes.size(), 5); // four lines and what follows the last LF
        QVERIFY(lignes.at(0).endsWith("\t- ##############################\r"));
        QVERIFY(lignes.at(1).endsWith("\t- ###### START APPLICATION #####\r"));
        QVERIFY(lignes.at(2).endsWith("\t- ##############################\r"));
        QVERIFY(lignes.at(3).endsWith("\t- premiere ligne\r"));
    }

    // A trace file that cannot be opened must switch tracing off, report it and still show the
    // line; done in a child because that state is not undone.
    void fichierInaccessibleEteintLaTrace()
    {
        const QString dossier = m_dossier->fichier(QStringLiteral("programme"));
        if (ProcessusEnfant::estEnfant()) {
            // "traces.log" is a folder here, so the file cannot be opened.
            QDir().mkpath(dossier + QStringLiteral("/traces.log"));
            QDir::setCurrent(dossier);
            Trace::reinitialiser();
            Trace::setActive(true);
            // This first write tries to open the file, and that attempt fails.
            Trace::tracerBase(QStringLiteral("ligne declenchante"));
            // std::_Exit skips flushing the stdio buffers, so without this flush the error message
            // would never reach the parent.
            std::fflush(stdout);
            // Exit code 3 when tracing is still active, which the parent's QCOMPARE on code 0
            // turns into a failure; _Exit also keeps QTest from reporting the child's run as a
            // second test.
            std::_Exit(Trace::estActive() ? 3 : 0);
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("fichierInaccessibleEteintLaTrace"));
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, 0);
        // The message names only the file name, and the triggering line is still written to the
        // output with its usual shape.
        QVERIFY2(r.sortie.contains("impossible d'acceder au fichier trace : traces.log\n"), r.sortie.constData());
        QVERIFY(r.sortie.contains("\t- ligne declenchante\r\n"));
    }

    // getTraces(n) returns at most the last n bytes of the trace file.
    void getTraces_data()
    {
        QTest::addColumn<int>("tailleFichier");
        QTest::addColumn<quint64>("n");
        QTest::addColumn<int>("attendus"); // bytes expected, taken from the end

        // 500 bytes with n = 2000 returns all 500; 5000 bytes with n = 2000 returns the last 2000.
        QTest::newRow("fichier plus petit que n") << 500 << quint64(2000) << 500;
        QTest::newRow("fichier plus grand que n") << 5000 << quint64(2000) << 2000;
        QTest::newRow("egal") << 2000 << quint64(2000) << 2000;
        // n = 0 returns nothing. n at the largest quint64 must not overflow and returns the whole
        // 500 bytes.
        QTest::newRow("n nul") << 500 << quint64(0) << 0;
        QTest::newRow("n immense") << 500 << std::numeric_limits<quint64>::max() << 500;
    }

    void getTraces()
    {
        QFETCH(int, tailleFichier);
        QFETCH(quint64, n);
        QFETCH(int, attendus);

        // A repeating alphabet makes head and tail differ, so a tail taken from the wrong offset
        // fails the comparison.
        QByteArray contenu;
        for (int i = 0; i < tailleFichier; ++i)
            contenu.append(char('a' + i % 26));
        // Overwrites the data folder's traces.log, which getTraces reads as the current trace
        // path.
        m_dossier->ecrireFichier(QStringLiteral("traces.log"), contenu);
        QCOMPARE(Trace::getTraces(n), QString::fromLatin1(contenu.right(attendus)));
    }

    // A missing path and a path to a file that does not exist both give the same fixed message.
    void getTracesSansFichier()
    {
        Trace::reinitialiser();
        QCOMPARE(Trace::getTraces(2000), QStringLiteral("impossible de lire le fichier de traces."));
        Trace::init(m_dossier->fichier(QStringLiteral("absent.log")));
        QCOMPARE(Trace::getTraces(2000), QStringLiteral("impossible de lire le fichier de traces."));
    }

    // Someone else rotates the log (renames it), removes it or empties it
    // between two lines: the next line goes, whole, to what the path names now.
    void fichierDeplaceOuVideParUnTiers_data()
    {
        // The three ways a third party can act on the file between two lines.
        QTest::addColumn<QString>("geste");
        QTest::newRow("renomme") << QStringLiteral("renomme");
        QTest::newRow("supprime") << QStringLiteral("supprime");
        QTest::newRow("vide sur place") << QStringLiteral("vide");
    }

    void fichierDeplaceOuVideParUnTiers()
    {
        QFETCH(QString, geste);
        const QString chemin = m_dossier->cheminTraces();
        const QString ancien = chemin + QStringLiteral(".1");
        // The first line opens the file, so the action below happens to a file that has already
        // been written.
        Trace::tracer(QStringLiteral("ligne avant"));
        if (geste == QLatin1String("renomme")) {
            QVERIFY(QFile::rename(chemin, ancien));
        } else if (geste == QLatin1String("supprime")) {
            QVERIFY(QFile::remove(chemin));
        } else {
            QFile fichier(chemin);
            QVERIFY(fichier.resize(0));
        }
        // Must reach the file the path names now, not the renamed or removed one.
        Trace::tracer(QStringLiteral("ligne apres"));

        const QByteArray contenu = m_dossier->lireTraces();
        // The whole file is exactly this one line: no earlier line and no banner.
        static const QRegularExpression uneLigne(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\t- ligne apres\r\n$"));
        // The hex dump on failure exposes stray CR, LF or NUL bytes.
        QVERIFY2(uneLigne.match(QString::fromLatin1(contenu)).hasMatch(), contenu.toHex(' ').constData());
        // The renamed file keeps the line traced before the rename as its last line and gets
        // nothing after it.
        if (geste == QLatin1String("renomme")) {
            QFile vieux(ancien);
            QVERIFY(vieux.open(QIODevice::ReadOnly));
            const QByteArray garde = vieux.readAll();
            QVERIFY(garde.endsWith("\t- ligne avant\r\n"));
            QVERIFY(!garde.contains("ligne apres"));
        }
    }

    // Two processes append to the same log, as the three programs do: every
    // line of both arrives whole.
    void deuxProcessusAjoutentAuMemeFichier()
    {
        // The child writes this many lines; the parent writes at least as many.
        constexpr int nbLignes = 400;
        if (ProcessusEnfant::estEnfant()) {
            // The child traces to the parent's file through the path passed in the environment.
            Trace::init(qEnvironmentVariable("QUORVANE_TRACE_PARTAGEE"));
            for (int i = 0; i < nbLignes; ++i)
                Trace::tracer(QStringLiteral("enfant ligne %1 %2").arg(i).arg(QString(60, QLatin1Char('e'))));
            return;
        }
        const QString chemin = m_dossier->cheminTraces();
        // encodeName gives the path in the local 8-bit form for the environment, which the child
        // inherits.
        qputenv("QUORVANE_TRACE_PARTAGEE", QFile::encodeName(chemin));
        std::atomic<bool> fini{false};
        int lignesParent = 0;
        // The parent thread keeps writing until the child has finished and it has itself written
        // nbLignes lines. lignesParent is only read after wait(), so the thread's writes are
        // visible by then.
        std::unique_ptr<QThread> fil(QThread::create([&] {
            while (!fini.load() || lignesParent < nbLignes)
                Trace::tracer(QStringLiteral("parent ligne %1 %2").arg(lignesParent++).arg(QString(60, QLatin1Char('p'))));
        }));
        fil->start();
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("deuxProcessusAjoutentAuMemeFichier"));
        // lancer returns once the child has ended, so from here on only the parent thread is still
        // writing.
        fini.store(true);
        // Waits up to 60 s for the thread to finish.
        QVERIFY(fil->wait(60000));
        qunsetenv("QUORVANE_TRACE_PARTAGEE");
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, 0);

        static const QRegularExpression forme(
            QStringLiteral("^\\S+\t- (?:#+|#+ START APPLICATION #+|(enfant|parent) ligne (\\d+) (e{60}|p{60}))\r$"));
        int enfant = 0;
        int parent = 0;
        const QList<QByteArray> lignes = m_dossier->lireTraces().split('\n');
        // An empty last element proves the file ends with LF; the loop below skips it.
        QCOMPARE(lignes.last(), QByteArray());
        for (qsizetype i = 0; i + 1 < lignes.size(); ++i) {
            const QRegularExpressionMatch m = forme.match(QString::fromLatin1(lignes.at(i)));
            QVERIFY2(m.hasMatch(), lignes.at(i).constData());
            // Numbers must run 0, 1, 2, ... for each writer, so a lost, doubled or reordered line
            // fails here.
            if (m.captured(1) == QLatin1String("enfant"))
                QCOMPARE(m.captured(2).toInt(), enfant++);
            else if (m.captured(1) == QLatin1String("parent"))
                QCOMPARE(m.captured(2).toInt(), parent++);
        }
        QCOMPARE(enfant, nbLignes);
        QCOMPARE(parent, lignesParent);
    }

    // Six threads write 150 lines each while also reading the file, to check that writes and reads
    // do not cut each other's lines.
    void lignesConcurrentesNeSEntremelentPas()
    {
        constexpr int nbFils = 6;
        constexpr int nbLignes = 150;
        const qint64 avant = m_dossier->lireTraces().size();
        QList<QThread*> fils;
        for (int f = 0; f < nbFils; ++f) {
            fils.append(QThread::create([f] {
                for (int i = 0; i < nbLignes; ++i) {
                    Trace::tracer(QStringLiteral("fil %1 ligne %2 %3").arg(f).arg(i).arg(QString(40, QLatin1Char('x'))));
                    // Reads at i = 0, 50 and 100, three per thread, while the other threads keep
                    // writing.
                    if (i % 50 == 0)
                        Trace::getTraces(300);
                }
            }));
            fils.last()->start();
        }
        // Each thread has no parent object, so it is deleted here once it has finished.
        for (QThread* t : fils) {
            QVERIFY(t->wait(60000));
            delete t;
        }
        const QList<QByteArray> lignes = ajoutDepuis(avant).split('\n');
        // 900 lines plus the empty piece after the final LF; a lost or extra line changes the
        // count.
        QCOMPARE(lignes.size(), nbFils * nbLignes + 1);
        static const QRegularExpression forme(QStringLiteral("^\\S+\t- fil \\d ligne \\d+ x{40}\r$"));
        for (int i = 0; i < nbFils * nbLignes; ++i)
            QVERIFY2(forme.match(QString::fromLatin1(lignes.at(i))).hasMatch(), lignes.at(i).constData());
    }
};

QTEST_GUILESS_MAIN(TestTrace)
#include "tst_Trace.moc"
