/*
 * Holds an exclusive SQLite write lock on an existing database through a separate sqlite3 shell
 * process. The constructor starts the shell, sends the lock commands and waits for a marker line
 * through attendre(), which gathers the shell's output in m_sortie. rendre() rolls back and ends
 * the shell, and the destructor calls it.
 */
#include "VerrouRegistre.h"

#include <QFileInfo>

namespace
{
constexpr int DELAI_MS = 60000;
} // namespace

VerrouRegistre::VerrouRegistre(const QString& base)
{
    if (!QFileInfo(base).isFile()) {
        m_raison = QStringLiteral("pas de registre a cette place : ") + base;
        return;
    }
    m_shell.setProcessChannelMode(QProcess::MergedChannels);
    m_shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-noheader"), base});
    if (!m_shell.waitForStarted(DELAI_MS)) {
        m_raison = QStringLiteral("sqlite3 non demarre : ") + m_shell.errorString();
        return;
    }
    // Its own wait for a program that holds the record at that instant, then
    // the write lock, confirmed once taken.
    m_shell.write(".timeout 10000\nBEGIN EXCLUSIVE;\nSELECT 'verrou-' || 'pris';\n");
    m_pris = attendre("verrou-pris");
}

VerrouRegistre::~VerrouRegistre()
{
    rendre();
}

bool VerrouRegistre::attendre(const QByteArray& mot)
{
    // When the shell has exited or stays silent for DELAI_MS, what it printed last is read once
    // more before giving up. That output, for instance SQLite's error, becomes m_raison.
    while (!m_sortie.contains(mot)) {
        if (m_shell.state() != QProcess::Running || !m_shell.waitForReadyRead(DELAI_MS)) {
            m_sortie += m_shell.readAll();
            if (m_sortie.contains(mot))
                return true;
            m_raison = QStringLiteral("sqlite3 : ") + QString::fromUtf8(m_sortie);
            return false;
        }
        m_sortie += m_shell.readAll();
    }
    return true;
}

void VerrouRegistre::rendre()
{
    // A shell that never started, or a second call, ends here, so the destructor after an explicit
    // rendre() does nothing.
    if (m_shell.state() == QProcess::NotRunning)
        return;
    m_shell.write("ROLLBACK;\n.quit\n");
    m_shell.closeWriteChannel();
    // Killed when it does not end in time; the process ending releases its transaction as well.
    if (!m_shell.waitForFinished(DELAI_MS)) {
        m_shell.kill();
        m_shell.waitForFinished(DELAI_MS);
    }
    m_pris = false;
}
