#pragma once

#include <csignal>

#include <sys/resource.h>

// A full disk for as long as it lives: no file of this process may grow past
// `octets` bytes (a write beyond fails with EFBIG instead of raising SIGXFSZ).
// Tests use it to show what a save that fails half-way leaves behind.
class LimiteTailleFichiers
{
public:
    explicit LimiteTailleFichiers(rlim_t octets)
    {
        getrlimit(RLIMIT_FSIZE, &m_avant);
        m_signalAvant = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limite = m_avant;
        limite.rlim_cur = octets;
        m_active = setrlimit(RLIMIT_FSIZE, &limite) == 0;
    }
    ~LimiteTailleFichiers()
    {
        setrlimit(RLIMIT_FSIZE, &m_avant);
        std::signal(SIGXFSZ, m_signalAvant);
    }
    LimiteTailleFichiers(const LimiteTailleFichiers&) = delete;
    LimiteTailleFichiers& operator=(const LimiteTailleFichiers&) = delete;

    bool estActive() const { return m_active; }

private:
    rlimit m_avant{};
    void (*m_signalAvant)(int) = SIG_DFL;
    bool m_active = false;
};
