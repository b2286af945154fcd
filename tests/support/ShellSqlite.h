#pragma once

// A database read and written as an outside tool sees it: what the sqlite3
// shell prints for one statement list, lines trimmed ("erreur : ..." when the
// shell fails). Expected values then come from SQLite itself, not from the
// class under test.

#include <QProcess>
#include <QString>
#include <QStringList>

inline QStringList shellSqlite(const QString& base, const QString& requete)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-noheader"), base, requete});
    if (!shell.waitForFinished(120000) || shell.exitCode() != 0)
        return {QStringLiteral("erreur : ") + QString::fromUtf8(shell.readAllStandardError())};
    return QString::fromUtf8(shell.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
