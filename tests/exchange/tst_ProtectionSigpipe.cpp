// A write to a socket whose peer has gone must fail, not kill the process.
// Each case runs in a child process with SIGPIPE at its default disposition.

#include "ProcessusEnfant.h"
#include "exchange/ProtectionSigpipe.h"

#include <QTest>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Writes to a socket pair whose other end is closed; returns errno of the write.
int ecrireVersPairFerme(bool proteger)
{
    int paire[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, paire) != 0)
        return -1;
    ::close(paire[1]);
    ssize_t resultat;
    errno = 0;
    if (proteger) {
        ProtectionSigpipe protection;
        resultat = ::write(paire[0], "x", 1);
    } else {
        resultat = ::write(paire[0], "x", 1);
    }
    const int erreur = errno;
    ::close(paire[0]);
    return resultat < 0 ? erreur : 0;
}

bool sigpipeBloque()
{
    sigset_t masque;
    pthread_sigmask(SIG_SETMASK, nullptr, &masque);
    return sigismember(&masque, SIGPIPE) == 1;
}

}  // namespace

class TstProtectionSigpipe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ecritureProtegee();
    void ecritureNonProtegee();
    void masqueRestaure();
    void protectionsImbriquees();
};

void TstProtectionSigpipe::ecritureProtegee()
{
    if (ProcessusEnfant::estEnfant()) {
        std::signal(SIGPIPE, SIG_DFL);
        QCOMPARE(ecrireVersPairFerme(true), EPIPE);
        // Nothing may stay pending to strike once the mask is lifted.
        sigset_t enAttente;
        sigpending(&enAttente);
        QCOMPARE(sigismember(&enAttente, SIGPIPE), 0);
        return;
    }
    const ResultatEnfant resultat = ProcessusEnfant::lancer(QStringLiteral("ecritureProtegee"));
    QCOMPARE(resultat.statut, QProcess::NormalExit);
    QCOMPARE(resultat.code, 0);
}

// Shows the case above is meaningful: without the guard the write kills.
void TstProtectionSigpipe::ecritureNonProtegee()
{
    if (ProcessusEnfant::estEnfant()) {
        std::signal(SIGPIPE, SIG_DFL);
        ecrireVersPairFerme(false);
        return;
    }
    const ResultatEnfant resultat = ProcessusEnfant::lancer(QStringLiteral("ecritureNonProtegee"));
    QCOMPARE(resultat.statut, QProcess::CrashExit);
    QCOMPARE(resultat.code, SIGPIPE);
}

void TstProtectionSigpipe::masqueRestaure()
{
    QVERIFY(!sigpipeBloque());
    {
        ProtectionSigpipe protection;
        QVERIFY(sigpipeBloque());
    }
    QVERIFY(!sigpipeBloque());

    // A thread that already blocks the signal keeps it blocked.
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
    {
        ProtectionSigpipe protection;
    }
    QVERIFY(sigpipeBloque());
    pthread_sigmask(SIG_UNBLOCK, &sigpipe, nullptr);
}

// A sending run holds one protection around the many of its reads and
// writes: a write failing inside the inner ones neither kills nor leaves the
// signal pending once the outer one ends, and the mask comes back then only.
void TstProtectionSigpipe::protectionsImbriquees()
{
    if (ProcessusEnfant::estEnfant()) {
        std::signal(SIGPIPE, SIG_DFL);
        {
            ProtectionSigpipe run;
            QCOMPARE(ecrireVersPairFerme(true), EPIPE);
            QVERIFY(sigpipeBloque());
            QCOMPARE(ecrireVersPairFerme(true), EPIPE);
        }
        QVERIFY(!sigpipeBloque());
        sigset_t enAttente;
        sigpending(&enAttente);
        QCOMPARE(sigismember(&enAttente, SIGPIPE), 0);
        return;
    }
    const ResultatEnfant resultat = ProcessusEnfant::lancer(QStringLiteral("protectionsImbriquees"));
    QCOMPARE(resultat.statut, QProcess::NormalExit);
    QCOMPARE(resultat.code, 0);
}

QTEST_GUILESS_MAIN(TstProtectionSigpipe)
#include "tst_ProtectionSigpipe.moc"
