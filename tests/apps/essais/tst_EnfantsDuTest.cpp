// What a test starts ends with the test, whatever ends it: killed as CTest's
// time-out kills it, aborted by QtTest's own time-out of a test function, or
// returning without stopping everything. A test here starts, as the program
// tests do, a copy of itself (ProcessusEnfant), the sandbox operator through
// its script, an X server with its window manager, a script's background
// child and a daemon that leaves the test's session; once the test has ended,
// none of them runs. (A Trel, an Xvfb with its openbox and an operator
// outlived two tests ended by their time-outs.) And a test signals only a
// child it knows to be running.
#include "Bureau.h"
#include "ProcessusEnfant.h"
#include "ProgrammesBacASable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <utility>

#include <csignal>
#include <cstdio>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace ProgrammesBacASable;

namespace
{
const QString SCRIPTS = QStringLiteral(QUORVANE_SCRIPTS);
const QString CONSTRUCTION = QStringLiteral(QUORVANE_CONSTRUCTION);

// How the test that started the children ends.
enum class Fin { Tue, DelaiQtTest, Retour };

// The test ended by QtTest's time-out has this long for its function: its
// children are all started well before, even on a loaded machine.
constexpr int DELAI_FONCTION_MS = 15000;

void annoncer(const QByteArray& ligne)
{
    std::fputs((ligne + '\n').constData(), stdout);
    std::fflush(stdout);
}

// A process known by a descriptor of its own (pidfd): what the test checks is
// that very process, whatever number the system gives others later.
struct Processus
{
    qint64 pid = 0;
    QString commande;
    int descripteur = -1;

    bool enMarche() const
    {
        pollfd attente{descripteur, POLLIN, 0};
        return ::poll(&attente, 1, 0) == 0;
    }
};

QString commandeDe(qint64 pid)
{
    return QString::fromLocal8Bit(lire(QStringLiteral("/proc/%1/cmdline").arg(pid)).replace('\0', ' ')).trimmed();
}

// The processes whose parent, or parent's parent and so on, is `racine`.
QList<qint64> descendants(qint64 racine)
{
    QHash<qint64, QList<qint64>> enfants;
    for (const QString& nom : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool nombre = false;
        const qint64 pid = nom.toLongLong(&nombre);
        if (!nombre)
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const QByteArray stat = lire(QStringLiteral("/proc/%1/stat").arg(pid));
        const QList<QByteArray> champs = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (champs.size() > 1)
            enfants[champs.at(1).toLongLong()] << pid;
    }
    QList<qint64> trouves;
    QList<qint64> aVoir{racine};
    while (!aVoir.isEmpty())
        for (qint64 enfant : enfants.value(aVoir.takeFirst())) {
            trouves << enfant;
            aVoir << enfant;
        }
    return trouves;
}

// The children's side: starts them, announces each ("enfant <pid> <what>"),
// then "pret", and ends as the row says.
void demarrerLesEnfants(Fin fin, bool bureau, const QString& dataTag)
{
    std::vector<std::unique_ptr<QProcess>> processus;

    // A copy of this test, as ProcessusEnfant starts one, waiting for its end.
    auto copie = std::make_unique<QProcess>();
    QProcessEnvironment environnement = QProcessEnvironment::systemEnvironment();
    environnement.insert(QStringLiteral("QUORVANE_COPIE"), QStringLiteral("1"));
    // Its own function has no time-out of its own to end it.
    environnement.remove(QStringLiteral("QTEST_FUNCTION_TIMEOUT"));
    copie->setProcessEnvironment(environnement);
    copie->start(QCoreApplication::applicationFilePath(), {QStringLiteral("finDuTest:") + dataTag});
    if (!copie->waitForStarted())
        qFatal("copie non demarree");
    annoncer("enfant " + QByteArray::number(copie->processId()) + " copie du test");
    processus.push_back(std::move(copie));

    // A script whose child runs in the background.
    auto script = std::make_unique<QProcess>();
    script->start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("sleep 1000 & echo $!; wait")});
    if (!script->waitForStarted() || !QTest::qWaitFor([&] { return script->canReadLine(); }, 60000))
        qFatal("script non demarre");
    annoncer("enfant " + QByteArray::number(script->processId()) + " script");
    annoncer("enfant " + script->readLine().trimmed() + " enfant du script");
    processus.push_back(std::move(script));

    // A daemon: a session of its own, its parent gone at once.
    QProcess demon;
    demon.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral("setsid sleep 1000 </dev/null >/dev/null 2>&1 & echo $!")});
    if (!demon.waitForFinished(60000))
        qFatal("demon non demarre");
    annoncer("enfant " + demon.readAllStandardOutput().trimmed() + " demon");

    std::unique_ptr<Operateur> operateur;
    std::unique_ptr<Bureau> ecran;
    if (bureau) {
        operateur = std::make_unique<Operateur>(SCRIPTS, CONSTRUCTION);
        QByteArray sortie;
        if (!operateur->demarrer(&sortie))
            qFatal("operateur: %s", sortie.constData());
        annoncer("enfant " + QByteArray::number(operateur->pid()) + " operateur");
        ecran = std::make_unique<Bureau>();
        const QString echec = ecran->demarrer(QSize(800, 600));
        // Without its window manager the server is still a child to check.
        if (!echec.isEmpty() && !echec.startsWith(Bureau::GESTIONNAIRE_ABSENT))
            qFatal("bureau: %s", qPrintable(echec));
        annoncer("enfant " + QByteArray::number(ecran->pidServeur()) + " Xvfb");
        if (echec.isEmpty())
            annoncer("enfant " + QByteArray::number(ecran->pidGestionnaire()) + " openbox");
        else
            annoncer("openbox absent");
    }
    annoncer("pret");

    if (fin == Fin::Retour) {
        // Returns once told to; what the objects above own is stopped by
        // them, what they do not own is left.
        const QString signal = qEnvironmentVariable("QUORVANE_FIN_DU_TEST");
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(signal); }, 240000))
            qFatal("jamais dit de finir");
        return;
    }
    // Until killed, or until QtTest's time-out ends the function.
    ProcessusEnfant::attendreSaFin();
}
} // namespace

class TestEnfantsDuTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void finDuTest_data()
    {
        QTest::addColumn<int>("fin");
        QTest::addColumn<bool>("bureau");
        QTest::newRow("tue par SIGKILL") << int(Fin::Tue) << true;
        QTest::newRow("delai de QtTest") << int(Fin::DelaiQtTest) << false;
        QTest::newRow("retour sans les arreter") << int(Fin::Retour) << true;
    }

    void finDuTest()
    {
        QFETCH(int, fin);
        QFETCH(bool, bureau);
        if (qEnvironmentVariableIsSet("QUORVANE_COPIE"))
            ProcessusEnfant::attendreSaFin();
        if (ProcessusEnfant::estEnfant()) {
            demarrerLesEnfants(Fin(fin), bureau, QString::fromUtf8(QTest::currentDataTag()));
            return;
        }

        // A process of this test's own, not of the test that ends: it stays.
        QProcess temoin;
        temoin.start(QStringLiteral("sleep"), {QStringLiteral("1000")});
        QVERIFY(temoin.waitForStarted());

        QTemporaryDir dossier;
        const QString signal = dossier.filePath(QStringLiteral("fin"));
        QProcess test;
        QProcessEnvironment environnement = QProcessEnvironment::systemEnvironment();
        environnement.insert(QStringLiteral("QUORVANE_ENFANT"), QStringLiteral("1"));
        environnement.insert(QStringLiteral("QUORVANE_FIN_DU_TEST"), signal);
        // Leaks are not this case's concern: the test is cut short on purpose.
        environnement.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        if (Fin(fin) == Fin::DelaiQtTest)
            environnement.insert(QStringLiteral("QTEST_FUNCTION_TIMEOUT"), QString::number(DELAI_FONCTION_MS));
        test.setProcessEnvironment(environnement);
        test.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("finDuTest:") + QString::fromUtf8(QTest::currentDataTag())});
        QVERIFY(test.waitForStarted());

        QList<Processus> suivis;
        const auto fermer = qScopeGuard([&] {
            // Whatever the test found, nothing of it outlives this case.
            for (const Processus& p : std::as_const(suivis)) {
                if (p.enMarche())
                    ::syscall(SYS_pidfd_send_signal, p.descripteur, SIGKILL, nullptr, 0);
                ::close(p.descripteur);
            }
            if (test.state() != QProcess::NotRunning) {
                test.kill();
                test.waitForFinished();
            }
        });
        QSet<qint64> vus;
        const auto suivre = [&](qint64 pid) {
            if (pid <= 0 || vus.contains(pid))
                return false;
            const int descripteur = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
            if (descripteur < 0)
                return false;
            vus << pid;
            suivis << Processus{pid, commandeDe(pid), descripteur};
            return true;
        };

        QByteArray sortie;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         sortie += test.readAllStandardOutput();
                         return sortie.contains("\npret\n") || test.state() == QProcess::NotRunning;
                     },
                     240000),
                 sortie.constData());
        QVERIFY2(sortie.contains("\npret\n"), (sortie + test.readAllStandardError()).constData());
        QStringList annonces;
        for (const QByteArray& ligne : sortie.split('\n')) {
            if (!ligne.startsWith("enfant "))
                continue;
            annonces << QString::fromUtf8(ligne.split(' ').mid(2).join(' '));
            QVERIFY2(suivre(ligne.split(' ').value(1).toLongLong()), ligne.constData());
        }
        QStringList attendues{QStringLiteral("copie du test"), QStringLiteral("script"), QStringLiteral("enfant du script"),
                              QStringLiteral("demon")};
        if (bureau)
            attendues << QStringLiteral("operateur") << QStringLiteral("Xvfb");
        // The machine's window manager may fail to start (Bureau): the server stays to check.
        if (bureau && !sortie.contains("\nopenbox absent\n"))
            attendues << QStringLiteral("openbox");
        QCOMPARE(annonces, attendues);
        // And whatever else runs below it: the operator's server, a tool's run.
        for (qint64 pid : descendants(test.processId()))
            suivre(pid);

        switch (Fin(fin)) {
        case Fin::Tue:
            QVERIFY(ProcessusEnfant::signaler(test, SIGKILL));
            break;
        case Fin::Retour:
            ecrire(signal, QByteArray());
            break;
        case Fin::DelaiQtTest:
            break;
        }
        QVERIFY(test.waitForFinished(240000));
        // QtTest's own message goes to its log, the standard output.
        const QByteArray journal = sortie + test.readAllStandardOutput() + test.readAllStandardError();
        switch (Fin(fin)) {
        case Fin::Tue:
            QCOMPARE(test.exitStatus(), QProcess::CrashExit);
            break;
        case Fin::DelaiQtTest:
            QVERIFY2(journal.contains("Test function timed out"), journal.constData());
            break;
        case Fin::Retour:
            QCOMPARE(test.exitStatus(), QProcess::NormalExit);
            QCOMPARE(test.exitCode(), 0);
            break;
        }

        // Gone soon after the test; the bound holds at a load of 30: the end
        // it guards against is never.
        QStringList restants;
        const bool finis = QTest::qWaitFor(
            [&] {
                restants.clear();
                for (const Processus& p : std::as_const(suivis))
                    if (p.enMarche())
                        restants << QString::number(p.pid) + QLatin1Char(' ') + p.commande;
                return restants.isEmpty();
            },
            60000);
        QVERIFY2(finis, qPrintable(QStringLiteral("still running:\n") + restants.join(QLatin1Char('\n'))));
        QCOMPARE(temoin.state(), QProcess::Running);
        temoin.kill();
        temoin.waitForFinished();
    }

    // A test signals its child through ProcessusEnfant::signaler, which
    // signals a running child alone and says whether it did. A mended fault:
    // the tests called kill() with the child's number, which QProcess gives
    // as 0 once the child has ended, and kill(0, SIGKILL) killed the test's
    // whole process group, ctest and its shell with it. The case runs in a
    // copy of this test in a session of its own (setsid), so that such a
    // signal takes that copy alone: it reports what it saw, or dies.
    void signalerEnfant_data()
    {
        QTest::addColumn<QString>("enfant");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("attendu");
        const QString nonSignale = QStringLiteral("non signale");
        QTest::newRow("enfant fini, SIGKILL") << QStringLiteral("fini") << int(SIGKILL) << nonSignale;
        QTest::newRow("enfant fini, SIGSTOP") << QStringLiteral("fini") << int(SIGSTOP) << nonSignale;
        QTest::newRow("enfant fini, SIGTERM") << QStringLiteral("fini") << int(SIGTERM) << nonSignale;
        QTest::newRow("enfant jamais demarre, SIGKILL") << QStringLiteral("jamais demarre") << int(SIGKILL) << nonSignale;
        QTest::newRow("enfant en marche, SIGKILL")
            << QStringLiteral("en marche") << int(SIGKILL) << QStringLiteral("signale, fini par le signal %1").arg(SIGKILL);
        QTest::newRow("enfant en marche, SIGTERM")
            << QStringLiteral("en marche") << int(SIGTERM) << QStringLiteral("signale, fini par le signal %1").arg(SIGTERM);
    }

    void signalerEnfant()
    {
        QFETCH(QString, enfant);
        QFETCH(int, signal);
        QFETCH(QString, attendu);
        if (ProcessusEnfant::estEnfant()) {
            QProcess petit;
            if (enfant != QStringLiteral("jamais demarre"))
                petit.start(QStringLiteral("sleep"), {enfant == QStringLiteral("fini") ? QStringLiteral("0")
                                                                                      : QStringLiteral("1000")});
            if (enfant == QStringLiteral("fini"))
                QVERIFY(petit.waitForFinished(ProcessusEnfant::DELAI_MS));
            else if (enfant == QStringLiteral("en marche"))
                QVERIFY(petit.waitForStarted());
            QString rapport = ProcessusEnfant::signaler(petit, signal) ? QStringLiteral("signale")
                                                                       : QStringLiteral("non signale");
            if (petit.state() != QProcess::NotRunning) {
                QVERIFY(petit.waitForFinished(ProcessusEnfant::DELAI_MS));
                rapport += petit.exitStatus() == QProcess::CrashExit
                               ? QStringLiteral(", fini par le signal %1").arg(petit.exitCode())
                               : QStringLiteral(", fini seul");
            }
            annoncer("rapport " + rapport.toUtf8());
            return;
        }
        const ResultatEnfant copie = ProcessusEnfant::lancer(
            QStringLiteral("signalerEnfant:") + QString::fromUtf8(QTest::currentDataTag()), ProcessusEnfant::DELAI_MS,
            QString(), {QStringLiteral("setsid")});
        QVERIFY(copie.demarre);
        QString vu;
        for (const QByteArray& ligne : copie.sortie.split('\n'))
            if (ligne.startsWith("rapport "))
                vu = QString::fromUtf8(ligne.mid(8));
        if (!copie.termine)
            vu = QStringLiteral("copie arretee, jamais finie");
        else if (copie.statut == QProcess::CrashExit)
            vu = QStringLiteral("copie tuee par le signal %1").arg(copie.code);
        QCOMPARE(vu, attendu);
        QCOMPARE(copie.code, 0);
    }
};

QTEST_GUILESS_MAIN(TestEnfantsDuTest)
#include "tst_EnfantsDuTest.moc"
