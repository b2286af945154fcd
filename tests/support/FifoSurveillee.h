#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A FIFO that nobody writes to, made at `chemin`: whoever opens it for reading
// waits there until a writer comes. So that a reader that wrongly waits cannot
// hold the test run, a watch opens it for writing once `delaiMs` have passed
// (and again as long as it lives): the reader is released with an empty file,
// and the test fails on aDuDebloquer().
class FifoSurveillee
{
public:
    explicit FifoSurveillee(const QString& chemin, int delaiMs = 20000);
    ~FifoSurveillee();
    FifoSurveillee(const FifoSurveillee&) = delete;
    FifoSurveillee& operator=(const FifoSurveillee&) = delete;

    bool estCreee() const { return m_creee; }
    // True when a reader had to be released.
    bool aDuDebloquer() const { return m_debloquee; }

private:
    void surveiller(int delaiMs);

    QString m_chemin;
    bool m_creee = false;
    std::atomic<bool> m_debloquee{false};
    std::mutex m_verrou;
    std::condition_variable m_arret;
    bool m_fin = false;
    std::thread m_surveillant;
};
