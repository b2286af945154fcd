#include "ProcessusEnfant.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

bool ProcessusEnfant::estEnfant()
{
    return qEnvironmentVariableIntValue("QUORVANE_ENFANT") == 1;
}

void ProcessusEnfant::attendreSaFin()
{
    QCoreApplication::exec();
    std::fflush(nullptr);
    std::_Exit(SANS_FIN_ATTENDUE);
}

namespace
{
// The number of the parent of process `pid`; -1 when it cannot be read.
qint64 parentDe(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // "pid (name) state ppid ...": the name may hold spaces and brackets.
    const QByteArray ligne = stat.readAll();
    const QList<QByteArray> champs = ligne.mid(ligne.lastIndexOf(')') + 2).split(' ');
    bool nombre = false;
    const qint64 parent = champs.value(1).toLongLong(&nombre);
    return nombre ? parent : -1;
}
} // namespace

bool ProcessusEnfant::signaler(QProcess& enfant, int signal)
{
    if (enfant.state() != QProcess::Running)
        return false;
    const qint64 pid = enfant.processId();
    if (pid <= 0)
        return false;
    // Held by a descriptor of its own from here on, and signalled through
    // it: should the child have been reaped and its number given to another
    // process, that one is no child of this process, and a child reaped
    // after the check takes the signal with it.
    const int descripteur = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (descripteur < 0)
        return false;
    const bool signale = parentDe(pid) == qint64(::getpid())
                         && ::syscall(SYS_pidfd_send_signal, descripteur, signal, nullptr, 0) == 0;
    ::close(descripteur);
    return signale;
}

ResultatEnfant ProcessusEnfant::lancer(const QString& fonctionTest, int delaiMs, const QString& optionsAsan,
                                      const QStringList& lanceur)
{
    ResultatEnfant r;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANE_ENFANT"), QStringLiteral("1"));
    // A crashing child must die by its signal, not by a sanitizer report.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               optionsAsan.isEmpty()
                   ? QStringLiteral("detect_leaks=0:handle_segv=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0")
                   : optionsAsan);
    p.setProcessEnvironment(env);
    // An expected crash should not leave a core file behind or take the time to write one.
    p.setChildProcessModifier([] {
        struct rlimit sansCore = {0, 0};
        setrlimit(RLIMIT_CORE, &sansCore);
        // A runner started with hang-ups ignored (nohup) must not pass that on.
        ::signal(SIGHUP, SIG_DFL);
    });
    // QtTest's own crash handler would otherwise stand in for the default action.
    const QStringList commande{QCoreApplication::applicationFilePath(), fonctionTest, QStringLiteral("-nocrashhandler")};
    if (lanceur.isEmpty())
        p.start(commande.first(), commande.mid(1));
    else
        p.start(lanceur.first(), lanceur.mid(1) + commande);
    r.demarre = p.waitForStarted();
    if (!r.demarre)
        return r;
    r.termine = p.waitForFinished(delaiMs);
    if (!r.termine) {
        p.kill();
        p.waitForFinished();
    }
    r.statut = p.exitStatus();
    r.code = p.exitCode();
    r.sortie = p.readAllStandardOutput();
    r.erreurs = p.readAllStandardError();
    return r;
}
