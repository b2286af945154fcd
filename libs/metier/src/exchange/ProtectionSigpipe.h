#pragma once

#include <csignal>

// Keeps a write on a socket whose peer has gone from killing the process.
//
// This platform raises SIGPIPE on such a write, and the TLS library writes
// through plain socket calls that cannot ask not to. For the life of the object
// the calling thread blocks SIGPIPE; a SIGPIPE raised meanwhile is taken off
// the thread's pending set before the old mask comes back, so the write only
// fails (EPIPE) as it would on a platform without the signal. Nothing outside
// the thread changes: no process-wide disposition, nothing inherited by the
// programs the client starts. errno is kept across the destructor.
//
// Nested on one thread, only the outermost object does anything: a sending
// run holds one for its whole length, so that each of its many reads and
// writes costs no signal-mask system calls of its own.
class ProtectionSigpipe
{
public:
    ProtectionSigpipe();
    ~ProtectionSigpipe();

    ProtectionSigpipe(const ProtectionSigpipe&) = delete;
    ProtectionSigpipe& operator=(const ProtectionSigpipe&) = delete;

private:
    sigset_t m_ancienMasque;
    bool m_dejaEnAttente = false;  // a SIGPIPE pending before us is not ours to take
    bool m_debloquer = false;
    bool m_imbriquee = false;      // an outer object of this thread does the work
};
