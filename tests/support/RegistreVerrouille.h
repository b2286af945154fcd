#pragma once

// A third program holding the write lock of a record of the deposits (the
// sqlite3 shell, in a transaction of its own) from construction until
// liberer() or destruction: the programs' commits wait for it, then give up.
// The lock is known taken once a write of the shell's own, made apart, is
// refused for it.

#include "ShellSqlite.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QTest>

#include <memory>

class RegistreVerrouille
{
public:
    // `base`: the record's database (RegistreDepots::cheminCourant).
    explicit RegistreVerrouille(const QString& base, int delaiMs = 120000) : m_base(base)
    {
        m_shell.setProcessChannelMode(QProcess::MergedChannels);
        m_shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), base});
        if (!m_shell.waitForStarted())
            return;
        // It waits for a commit or a checkpoint under way, as the programs
        // wait for each other.
        m_shell.write(".timeout 60000\nBEGIN IMMEDIATE;\n");
        m_shell.waitForBytesWritten(delaiMs);
        const QDeadlineTimer echeance(delaiMs);
        while (!echeance.hasExpired() && m_shell.state() == QProcess::Running) {
            if (shellSqlite(base, QStringLiteral("BEGIN IMMEDIATE; ROLLBACK;"))
                    .join(QLatin1Char(' '))
                    .contains(QStringLiteral("locked"))) {
                m_tenu = true;
                return;
            }
            QTest::qWait(20);
        }
    }

    ~RegistreVerrouille() { liberer(); }

    RegistreVerrouille(const RegistreVerrouille&) = delete;
    RegistreVerrouille& operator=(const RegistreVerrouille&) = delete;

    bool estTenu() const { return m_tenu; }
    // What the shell said, for a test's message.
    QString sortie() { return QString::fromUtf8(m_shell.readAll()); }

    void liberer()
    {
        if (m_shell.state() == QProcess::NotRunning)
            return;
        m_shell.write("COMMIT;\n.quit\n");
        m_shell.closeWriteChannel();
        if (!m_shell.waitForFinished(120000)) {
            m_shell.kill();
            m_shell.waitForFinished();
        }
        m_tenu = false;
    }

private:
    QString m_base;
    QProcess m_shell;
    bool m_tenu = false;
};
