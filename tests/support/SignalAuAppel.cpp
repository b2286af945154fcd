/*
 * Builds the strace command line a test puts in front of its program so that the first listed
 * system call on `chemin` in each thread receives `signal`. Before that, it checks that strace
 * exists and can follow a trivial child. On either failure it fills `raison`, which must therefore
 * not be null, and returns an empty list.
 */
#include "SignalAuAppel.h"

#include <QProcess>
#include <QStandardPaths>

namespace SignalAuAppel
{
QStringList lanceur(const QString& chemin, const QStringList& appels, int signal, QString* raison,
                    const Options& options)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) {
        *raison = QStringLiteral("strace absent (scripts/install-deps.sh l'installe)");
        return {};
    }
    QProcess essai;
    // A dry run on `true`, so a refused ptrace shows up here as a reason rather than later as a
    // failed test.
    essai.start(strace, {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")});
    if (!essai.waitForFinished(60000) || essai.exitStatus() != QProcess::NormalExit || essai.exitCode() != 0) {
        *raison = QStringLiteral("strace ne peut pas suivre un processus ici : ")
                  + QString::fromLocal8Bit(essai.readAllStandardError()).trimmed();
        return {};
    }
    QStringList commande{strace};
    for (const QString& variable : options.auProgrammeSeul)
        commande << QStringLiteral("-E") << variable;
    // -qq silences strace's own messages and -o /dev/null discards the trace. `appels` joined by
    // commas, e.g. "unlink,openat", is both the trace filter and the injection set, and when=1
    // picks the first matching call.
    commande << QStringLiteral("-f") << QStringLiteral("-qq") << QStringLiteral("-o") << QStringLiteral("/dev/null")
             << QStringLiteral("-P") << chemin << QStringLiteral("-e") << QStringLiteral("trace=") + appels.join(u',')
             << QStringLiteral("-e")
             << QStringLiteral("inject=%1:signal=%2:when=1").arg(appels.join(u','), QString::number(signal));
    return commande;
}
} // namespace SignalAuAppel
