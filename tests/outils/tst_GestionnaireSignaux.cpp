/*
 * Tests the signal handler: the description text for each signal number, and, in child processes,
 * what the handler prints, which callback it calls and how the process ends. Each crashing case
 * runs itself again in a child through ProcessusEnfant. When estEnfant() is true, the child
 * registers a callback and raises the signal, and it reaches _Exit(3) only if the signal did not
 * end it. The parent then expects a crash with the signal's number as its code, and the handler's
 * and callback's lines on stderr in order.
 */
#include "DossierDonneesTest.h"
#include "ProcessusEnfant.h"

#include "outils/GestionnaireSignaux.h"

#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>

#include <sys/mman.h>

namespace
{
// The explicit flush makes the line reach stderr before the signal ends the child.
void premierCallback(int signal)
{
    std::fprintf(stderr, "premier callback %d\n", signal);
    std::fflush(stderr);
}

void secondCallback(int signal)
{
    std::fprintf(stderr, "second callback %d\n", signal);
    std::fflush(stderr);
}

// signalPrisEnCharge() tells the handler that the program takes this signal over, so the handler
// returns instead of letting the process die.
void callbackQuiPrendEnCharge(int)
{
    signalPrisEnCharge();
}
} // namespace

// The descriptions are matched by this platform's signal names: numbers of
// another platform's run time (SIGABRT 22) do not apply here.
class TestGestionnaireSignaux : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // Rows shared by three tests: the six signals with their own descriptions, plus SIGHUP.
    static void signauxInstalles()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("texte");
        QTest::newRow("SIGINT") << SIGINT << QStringLiteral("SIGINT - interruption (typiquement Ctrl+C)");
        QTest::newRow("SIGILL") << SIGILL << QStringLiteral("SIGILL - illegal instruction (pb de droit a priori)");
        QTest::newRow("SIGFPE") << SIGFPE << QStringLiteral("SIGFPE - fatal arithmetic error");
        QTest::newRow("SIGSEGV") << SIGSEGV << QStringLiteral("SIGSEGV - segmentation fault");
        QTest::newRow("SIGTERM") << SIGTERM << QStringLiteral("SIGTERM - commande kill recue");
        QTest::newRow("SIGABRT") << SIGABRT
                                 << QStringLiteral("SIGABRT - erreur du prgm lui meme qui genere un abort (?)");
        // Handled on this platform (a closed terminal), but not in the table.
        QTest::newRow("SIGHUP") << SIGHUP << QStringLiteral("signal non repertoriee.");
    }

    static QByteArray ligneAttendue(int signal, const QString& texte)
    {
        // For example, SIGTERM on this platform gives "Signal recu: 15 - SIGTERM - commande kill
        // recue\n".
        return "Signal recu: " + QByteArray::number(signal) + " - " + texte.toLocal8Bit() + "\n";
    }

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void signalToString_data()
    {
        signauxInstalles();
        const QString autre = QStringLiteral("signal non repertoriee.");
        // Zero, SIGKILL, negative and out-of-range numbers all fall back to the default text.
        QTest::newRow("0") << 0 << autre;
        QTest::newRow("SIGKILL") << SIGKILL << autre;
        QTest::newRow("22") << 22 << autre; // SIGABRT elsewhere, not here
        QTest::newRow("99") << 99 << autre;
        QTest::newRow("-1") << -1 << autre;
    }

    void signalToString()
    {
        QFETCH(int, signal);
        QFETCH(QString, texte);
        QCOMPARE(::signalToString(signal), texte);
    }

    void signalAvecCallback_data() { signauxInstalles(); }

    void signalAvecCallback()
    {
        QFETCH(int, signal);
        QFETCH(QString, texte);
        // The same slot runs in the child. The name passed to the child combines the slot and the
        // data tag, so the child replays the same row.
        if (ProcessusEnfant::estEnfant()) {
            enregistrerCallbackSignal(premierCallback);
            std::raise(signal);
            // Reached only if the signal did not end the child. Exit status 3 then fails the crash
            // check.
            std::_Exit(3);
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("signalAvecCallback:")
                                                         + QString::fromLatin1(QTest::currentDataTag()));
        // A crash whose code is the signal's number shows that, after the callback, the signal
        // went on to end the process.
        QCOMPARE(r.statut, QProcess::CrashExit);
        QCOMPARE(r.code, signal);
        // The handler's line comes first, then the callback's.
        const QByteArray attendu = ligneAttendue(signal, texte) + "premier callback " + QByteArray::number(signal) + "\n";
        QVERIFY2(r.erreurs.contains(attendu), r.erreurs.constData());
    }

    // A callback that hands the signal on to the program (a stop to quit
    // cleanly) takes it over: the handler returns and the process goes on.
    void signalPrisEnCharge_data() { signauxInstalles(); }

    void signalPrisEnCharge()
    {
        QFETCH(int, signal);
        QFETCH(QString, texte);
        if (ProcessusEnfant::estEnfant()) {
            enregistrerCallbackSignal(callbackQuiPrendEnCharge);
            std::raise(signal);
            // Taken over once only: the next one without the callback's answer
            // takes its default course again.
            std::fprintf(stderr, "apres le signal\n");
            std::fflush(stderr);
            // premierCallback does not take the signal over, so this second raise ends the child.
            enregistrerCallbackSignal(premierCallback);
            std::raise(signal);
            std::_Exit(3);
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("signalPrisEnCharge:")
                                                         + QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(r.statut, QProcess::CrashExit);
        QCOMPARE(r.code, signal);
        // Expected order: the handler's line, "apres le signal", the handler's line again, then
        // premierCallback's line.
        const QByteArray attendu = ligneAttendue(signal, texte) + "apres le signal\n" + ligneAttendue(signal, texte)
                                   + "premier callback " + QByteArray::number(signal) + "\n";
        QVERIFY2(r.erreurs.contains(attendu), r.erreurs.constData());
    }

    void vraieFauteDeSegmentation()
    {
        if (ProcessusEnfant::estEnfant()) {
            enregistrerCallbackSignal(premierCallback);
            // A page without access rights: a real fault that the sanitizers do not report first.
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile int*>(page) = 1;
            std::_Exit(3);
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("vraieFauteDeSegmentation"));
        QCOMPARE(r.statut, QProcess::CrashExit);
        QCOMPARE(r.code, SIGSEGV);
        // A fault from a real write, not from raise, must also print the handler's line and then
        // call the callback.
        QVERIFY2(r.erreurs.contains("Signal recu: 11 - SIGSEGV - segmentation fault\npremier callback 11\n"),
                 r.erreurs.constData());
    }

    void sansCallbackLeProcessusMeurtDuSignal()
    {
        if (ProcessusEnfant::estEnfant()) {
            // Only the handler is installed, with no callback, so stderr must end with the
            // handler's line and no callback line.
            installerGestionnaireSignaux();
            std::raise(SIGSEGV);
            std::_Exit(3);
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("sansCallbackLeProcessusMeurtDuSignal"));
        QCOMPARE(r.statut, QProcess::CrashExit);
        QCOMPARE(r.code, SIGSEGV);
        QVERIFY2(r.erreurs.endsWith("Signal recu: 11 - SIGSEGV - segmentation fault\n"), r.erreurs.constData());
    }

    // A process started with hang-ups ignored (nohup) was asked to outlive
    // its terminal: the handler leaves SIGHUP as it found it.
    void raccrochageIgnoreParLAppelant()
    {
        if (ProcessusEnfant::estEnfant()) {
            // Ignoring SIGHUP before registration means the raise does nothing. The child exits
            // normally with 3, and stderr holds no handler line.
            std::signal(SIGHUP, SIG_IGN);
            enregistrerCallbackSignal(premierCallback);
            std::raise(SIGHUP);
            std::fprintf(stderr, "apres le signal\n");
            std::fflush(stderr);
            std::_Exit(3);
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("raccrochageIgnoreParLAppelant"));
        QCOMPARE(r.statut, QProcess::NormalExit);
        QCOMPARE(r.code, 3);
        QCOMPARE(r.erreurs, QByteArray("apres le signal\n"));
    }

    void secondEnregistrementRemplaceLePremier()
    {
        if (ProcessusEnfant::estEnfant()) {
            enregistrerCallbackSignal(premierCallback);
            // Only the last registered callback runs: registering replaces the previous one rather
            // than adding to it.
            enregistrerCallbackSignal(secondCallback);
            std::raise(SIGTERM);
            std::_Exit(3);
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("secondEnregistrementRemplaceLePremier"));
        QCOMPARE(r.statut, QProcess::CrashExit);
        QCOMPARE(r.code, SIGTERM);
        QVERIFY(r.erreurs.contains("second callback 15\n"));
        QVERIFY(!r.erreurs.contains("premier callback"));
    }
};

QTEST_GUILESS_MAIN(TestGestionnaireSignaux)
#include "tst_GestionnaireSignaux.moc"
