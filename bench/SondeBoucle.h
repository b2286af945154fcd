#pragma once

// The interface thread's silences: a 5 ms timer whose gaps between two turns
// of the event loop are what the user sees as a frozen window. The two
// longest are kept with the moment each ended, counted from the start: a
// silence may hide a second one of nearly its length.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>

class SondeBoucle : public QObject
{
public:
    struct Silence
    {
        double ms = 0;
        // When it ended, in ms from the start.
        double finMs = 0;
    };

    SondeBoucle()
    {
        m_minuterie.setTimerType(Qt::PreciseTimer);
        m_minuterie.setInterval(5);
        connect(&m_minuterie, &QTimer::timeout, this, [this]() { noter(m_chrono.nsecsElapsed()); });
    }

    void demarrer()
    {
        m_premiere = {};
        m_seconde = {};
        m_chrono.start();
        m_precedent = 0;
        m_minuterie.start();
    }

    // Stops the watch, the gap still open counted.
    void arreter()
    {
        noter(m_chrono.nsecsElapsed());
        m_minuterie.stop();
    }

    Silence plusLongue() const { return m_premiere; }
    Silence seconde() const { return m_seconde; }

private:
    void noter(qint64 maintenant)
    {
        const Silence silence{double(maintenant - m_precedent) / 1e6, double(maintenant) / 1e6};
        m_precedent = maintenant;
        if (silence.ms > m_premiere.ms) {
            m_seconde = m_premiere;
            m_premiere = silence;
        } else if (silence.ms > m_seconde.ms) {
            m_seconde = silence;
        }
    }

    QTimer m_minuterie;
    QElapsedTimer m_chrono;
    qint64 m_precedent = 0;
    Silence m_premiere;
    Silence m_seconde;
};

// The event loop as the program runs it, waiting while nothing comes, until
// `fini` holds (asked every millisecond) or `limiteMs` has passed; whether it
// holds. QTest's waits sleep 10 ms between their turns, which the watch would
// take for silences; a loop that spins would take the two cores from the
// threads at work.
inline bool tournerJusqua(const std::function<bool()>& fini, int limiteMs = 60000)
{
    if (fini())
        return true;
    QEventLoop boucle;
    QTimer question;
    question.setInterval(1);
    QObject::connect(&question, &QTimer::timeout, &boucle, [&]() {
        if (fini())
            boucle.quit();
    });
    QTimer::singleShot(limiteMs, &boucle, &QEventLoop::quit);
    question.start();
    boucle.exec();
    return fini();
}

// The event loop for `ms`, as above.
inline void tournerPendant(int ms)
{
    QElapsedTimer chrono;
    chrono.start();
    tournerJusqua([&chrono, ms]() { return chrono.elapsed() >= ms; }, ms + 1000);
}
