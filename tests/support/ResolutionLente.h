#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A slow name service for the clients that look names up (the operator
// channel, the HTTP client): a test's resolver calls attendre(), which returns
// only once the test lets it (ouvrir), or after a minute. Shared by pointer
// with the lookup's thread, which may outlive the client.
class ResolutionLente
{
public:
    void ouvrir()
    {
        const std::lock_guard<std::mutex> verrou(m_verrou);
        m_ouverte = true;
        m_changement.notify_all();
    }
    bool commencee() const
    {
        const std::lock_guard<std::mutex> verrou(m_verrou);
        return m_commencee;
    }
    void attendre()
    {
        std::unique_lock<std::mutex> verrou(m_verrou);
        m_commencee = true;
        m_changement.wait_for(verrou, std::chrono::minutes(1), [this] { return m_ouverte; });
    }

private:
    mutable std::mutex m_verrou;
    std::condition_variable m_changement;
    bool m_ouverte = false;
    bool m_commencee = false;
};
