#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs one test function of the current test executable in a child process, so
// that a test can watch a crash, a signal or an exit without dying itself.
//
// The child is the same executable started with the test function's name and
// QUORVANE_ENFANT=1; the function checks estEnfant() and runs its risky body:
//     void TestX::plantage() {
//         if (ProcessusEnfant::estEnfant()) { ...; std::raise(SIGSEGV); return; }
//         const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("plantage"));
//         QCOMPARE(r.statut, QProcess::CrashExit);
//     }
// The child inherits the environment (so the test's temporary HOME), writes
// no core file, and runs with the sanitizers' signal handlers off.
struct ResultatEnfant
{
    QProcess::ExitStatus statut = QProcess::NormalExit;
    int code = -1;            // exit code, or the signal number after a crash
    QByteArray sortie;        // standard output
    QByteArray erreurs;       // standard error
    bool demarre = false;
    bool termine = false;     // false when the child was killed after delaiMs
};

class ProcessusEnfant
{
public:
    static bool estEnfant();
    // How long a child may run before it is taken for hung and killed: a
    // child of the sanitizer build starts and does its case in seconds, but
    // on two cores at a load of 30 that stretches tenfold.
    static constexpr int DELAI_MS = 120000;
    // `optionsAsan`: the child's ASAN_OPTIONS instead of the default ones
    // (which switch leak detection off), e.g. for a leak check of its own.
    // `lanceur`: a program that starts the child and watches it (its
    // arguments first, the child's command line after them), e.g. the
    // recorder of AppelsSysteme::lanceur.
    static ResultatEnfant lancer(const QString& fonctionTest, int delaiMs = DELAI_MS,
                                 const QString& optionsAsan = QString(), const QStringList& lanceur = {});

    // In the child, for a case whose process must end from inside its event
    // loop (a signal handled, a quit): runs the application's loop until the
    // program ends the process. Should the loop ever return, the child ends
    // with SANS_FIN_ATTENDUE; should it never end, lancer() kills it after
    // its delay and reports it not finished.
    [[noreturn]] static void attendreSaFin();
    static constexpr int SANS_FIN_ATTENDUE = 97;

    // The one way a test signals a child it started: `signal` goes to that
    // child only, while it runs, and true says it went. Once the child has
    // ended, QProcess gives 0 for its number, and kill(0, ...) would signal
    // the test's whole process group (with SIGKILL the test, ctest and the
    // shell that ran them die without a report; with SIGSTOP the run hangs):
    // nothing is sent then, nor to a number that no longer names a child of
    // this process, and false comes back.
    static bool signaler(QProcess& enfant, int signal);
};
