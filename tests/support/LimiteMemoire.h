#pragma once

#include <sys/resource.h>

// A ceiling on this process's address space for as long as it lives, so that a
// reader that wrongly keeps reading an endless source (/dev/zero) fails with
// std::bad_alloc instead of running the machine out of memory. Meant for a
// child process (ProcessusEnfant). The address sanitizer reserves far more
// address space than any ceiling allows: there the limit is not set.
class LimiteMemoire
{
public:
    explicit LimiteMemoire(rlim_t octets)
    {
#if defined(__SANITIZE_ADDRESS__)
        (void)octets;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        (void)octets;
#else
        poser(octets);
#endif
#else
        poser(octets);
#endif
    }
    ~LimiteMemoire()
    {
        if (m_active)
            setrlimit(RLIMIT_AS, &m_avant);
    }
    LimiteMemoire(const LimiteMemoire&) = delete;
    LimiteMemoire& operator=(const LimiteMemoire&) = delete;

private:
    void poser(rlim_t octets)
    {
        getrlimit(RLIMIT_AS, &m_avant);
        rlimit limite = m_avant;
        if (limite.rlim_max != RLIM_INFINITY && limite.rlim_max < octets)
            octets = limite.rlim_max;
        limite.rlim_cur = octets;
        m_active = setrlimit(RLIMIT_AS, &limite) == 0;
    }

    rlimit m_avant{};
    bool m_active = false;
};
