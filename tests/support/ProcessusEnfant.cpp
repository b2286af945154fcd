#include "ProcessusEnfant.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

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
