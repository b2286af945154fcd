/*
 * Makes the FIFO and, only when mkfifo succeeds, starts a thread that waits out the delay, then
 * opens the FIFO for writing every 50 ms until the destructor stops it.
 */
#include "FifoSurveillee.h"

#include <QFile>

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FifoSurveillee::FifoSurveillee(const QString& chemin, int delaiMs)
    : m_chemin(chemin)
{
    m_creee = ::mkfifo(QFile::encodeName(chemin).constData(), 0600) == 0;
    if (m_creee)
        m_surveillant = std::thread([this, delaiMs] { surveiller(delaiMs); });
}

FifoSurveillee::~FifoSurveillee()
{
    {
        // m_fin changes under the mutex the thread waits on, so the wake-up cannot slip between a
        // predicate check and the wait.
        const std::lock_guard<std::mutex> verrou(m_verrou);
        m_fin = true;
    }
    m_arret.notify_all();
    if (m_surveillant.joinable())
        m_surveillant.join();
}

void FifoSurveillee::surveiller(int delaiMs)
{
    const QByteArray chemin = QFile::encodeName(m_chemin);
    std::unique_lock<std::mutex> verrou(m_verrou);
    // If the destructor ends this first wait early, no open is ever tried.
    if (m_arret.wait_for(verrou, std::chrono::milliseconds(delaiMs), [this] { return m_fin; }))
        return;
    // Without a reader, a non-blocking open for writing fails at once (ENXIO);
    // with one waiting, it succeeds and releases it.
    while (!m_arret.wait_for(verrou, std::chrono::milliseconds(50), [this] { return m_fin; })) {
        const int descripteur = ::open(chemin.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descripteur >= 0) {
            m_debloquee = true;
            ::close(descripteur);
        }
    }
}
