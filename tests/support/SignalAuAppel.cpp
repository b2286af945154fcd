#include "SignalAuAppel.h"

#include <QProcess>
#include <QStandardPaths>

namespace SignalAuAppel
{
QStringList lanceur(const QString& chemin, const QStringList& appels, int signal, QString* raison)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) {
        *raison = QStringLiteral("strace absent (scripts/install-deps.sh l'installe)");
        return {};
    }
    QProcess essai;
    essai.start(strace, {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")});
    if (!essai.waitForFinished(60000) || essai.exitStatus() != QProcess::NormalExit || essai.exitCode() != 0) {
        *raison = QStringLiteral("strace ne peut pas suivre un processus ici : ")
                  + QString::fromLocal8Bit(essai.readAllStandardError()).trimmed();
        return {};
    }
    const QString liste = appels.join(QLatin1Char(','));
    return {strace,
            QStringLiteral("-f"),
            QStringLiteral("-qq"),
            QStringLiteral("-o"),
            QStringLiteral("/dev/null"),
            QStringLiteral("-P"),
            chemin,
            QStringLiteral("-e"),
            QStringLiteral("trace=") + liste,
            QStringLiteral("-e"),
            QStringLiteral("inject=") + liste + QStringLiteral(":signal=") + QString::number(signal)};
}
} // namespace SignalAuAppel
