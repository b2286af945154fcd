#pragma once

// The interface thread's silences: a 5 ms timer whose gaps between two turns
// of the event loop are what the user sees as a frozen window. The two
// longest are kept with the moment each ended, counted from the start: a
// silence may hide a second one of nearly its length.
//
// On Linux each silence also says what the interface thread did meanwhile,
// as the system counts it (/proc/self/task/<thread>/schedstat): the time it
// ran, the time it waited for a core while ready to run, and the rest, where
// it slept; and, sampled every millisecond by a thread of the watch's own,
// where in the system it slept (its "wchan": "futex_wait_queue" for a lock or
// a condition, a file system's or the disk's functions for a write or a
// sync), with the number of samples each. A silence spent waiting for a core
// comes from the machine's load; one spent running is the interface
// thread's own work; one spent asleep is a wait on another thread or on the
// disk.

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#include <unistd.h>
#endif

class SondeBoucle : public QObject
{
public:
    struct Silence
    {
        double ms = 0;
        // When it ended, in ms from the start.
        double finMs = 0;
        // Of `ms`: running, and ready to run without a core (Linux).
        double execution = 0;
        double attenteProcesseur = 0;
        // Where it slept, "wchan samples" by most samples first (Linux).
        QByteArray sommeils;
    };

    SondeBoucle()
    {
        m_minuterie.setTimerType(Qt::PreciseTimer);
        m_minuterie.setInterval(5);
        connect(&m_minuterie, &QTimer::timeout, this, [this]() { noter(m_chrono.nsecsElapsed()); });
    }

    ~SondeBoucle() override { arreterTemoin(); }

    void demarrer()
    {
        arreterTemoin();
        m_premiere = {};
        m_seconde = {};
        m_chrono.start();
        m_precedent = 0;
#ifdef Q_OS_LINUX
        const QByteArray fil = QByteArray::number(qlonglong(::syscall(SYS_gettid)));
        m_cheminTemps = "/proc/self/task/" + fil + "/schedstat";
        m_cheminSommeil = "/proc/self/task/" + fil + "/wchan";
        m_tempsPrecedents = lireTemps();
        m_temoinArrete = false;
        m_temoin = std::thread([this]() { observer(); });
#endif
        m_minuterie.start();
    }

    // Stops the watch, the gap still open counted.
    void arreter()
    {
        noter(m_chrono.nsecsElapsed());
        m_minuterie.stop();
        arreterTemoin();
    }

    Silence plusLongue() const { return m_premiere; }
    Silence seconde() const { return m_seconde; }

    // "run x ms, waiting for a core y ms, asleep z ms: wchan n, ...".
    static QByteArray decrire(const Silence& silence)
    {
        const double sommeil = std::max(0.0, silence.ms - silence.execution - silence.attenteProcesseur);
        QByteArray texte = QByteArray("execution ") + QByteArray::number(silence.execution, 'f', 1)
                           + " ms, attente d'un coeur " + QByteArray::number(silence.attenteProcesseur, 'f', 1)
                           + " ms, endormi " + QByteArray::number(sommeil, 'f', 1) + " ms";
        if (!silence.sommeils.isEmpty())
            texte += " (" + silence.sommeils + ")";
        return texte;
    }

private:
    struct Temps
    {
        qint64 execution = 0;
        qint64 attente = 0;
    };

    void noter(qint64 maintenant)
    {
        Silence silence{double(maintenant - m_precedent) / 1e6, double(maintenant) / 1e6, 0, 0, QByteArray()};
        m_precedent = maintenant;
#ifdef Q_OS_LINUX
        const Temps temps = lireTemps();
        silence.execution = double(temps.execution - m_tempsPrecedents.execution) / 1e6;
        silence.attenteProcesseur = double(temps.attente - m_tempsPrecedents.attente) / 1e6;
        m_tempsPrecedents = temps;
        QMap<QByteArray, int> sommeils;
        {
            const std::lock_guard<std::mutex> verrou(m_verrouSommeils);
            sommeils.swap(m_sommeils);
        }
        if (silence.ms > m_seconde.ms) {
            QList<QPair<int, QByteArray>> parNombre;
            for (auto it = sommeils.cbegin(); it != sommeils.cend(); ++it)
                parNombre.append({it.value(), it.key()});
            std::sort(parNombre.begin(), parNombre.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            QByteArrayList parties;
            for (const auto& [nombre, ou] : std::as_const(parNombre))
                parties << ou + ' ' + QByteArray::number(nombre);
            silence.sommeils = parties.join(", ");
        }
#endif
        if (silence.ms > m_premiere.ms) {
            m_seconde = m_premiere;
            m_premiere = silence;
        } else if (silence.ms > m_seconde.ms) {
            m_seconde = silence;
        }
    }

#ifdef Q_OS_LINUX
    Temps lireTemps() const
    {
        QFile fichier(QString::fromLatin1(m_cheminTemps));
        if (!fichier.open(QIODevice::ReadOnly))
            return {};
        const QList<QByteArray> champs = fichier.readAll().trimmed().split(' ');
        return champs.size() < 2 ? Temps{} : Temps{champs.at(0).toLongLong(), champs.at(1).toLongLong()};
    }

    void observer()
    {
        QFile fichier(QString::fromLatin1(m_cheminSommeil));
        while (!m_temoinArrete.load()) {
            if (fichier.open(QIODevice::ReadOnly)) {
                const QByteArray ou = fichier.readAll().trimmed();
                fichier.close();
                // "0": running or ready to run.
                if (!ou.isEmpty() && ou != "0") {
                    const std::lock_guard<std::mutex> verrou(m_verrouSommeils);
                    ++m_sommeils[ou];
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
#endif

    void arreterTemoin()
    {
        m_temoinArrete = true;
        if (m_temoin.joinable())
            m_temoin.join();
    }

    QTimer m_minuterie;
    QElapsedTimer m_chrono;
    qint64 m_precedent = 0;
    Silence m_premiere;
    Silence m_seconde;
    QByteArray m_cheminTemps;
    QByteArray m_cheminSommeil;
    Temps m_tempsPrecedents;
    std::thread m_temoin;
    std::atomic<bool> m_temoinArrete{true};
    std::mutex m_verrouSommeils;
    QMap<QByteArray, int> m_sommeils;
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
