#pragma once

#include <QString>
#include <QStringList>

// A child program sent a signal at the very instant it makes a system call on
// one path: strace's fault injection, the path filter (-P) choosing the call,
// with nothing else traced and nothing written. SIGKILL there stands for a
// kill or a power cut before the call (the call never runs); another signal
// is delivered as the call starts, which then runs as usual, and its handler
// runs as the call returns. The first such call of each thread is the one
// (strace counts per thread).
//
// The test starts the program through lanceur() (its program and arguments
// follow); an empty list, with the reason, when strace is missing or may not
// trace here (a container without ptrace). strace ends as its child did: by
// the same signal when the child was killed by it.
namespace SignalAuAppel
{
struct Options
{
    // Variables ("NAME=value") the program gets and strace does not (a
    // preloaded library of the program's: the test's child pilot, built
    // with the sanitizers in their builds).
    QStringList auProgrammeSeul;
};

// `appels`: the system calls' names ("unlink", "openat", ...).
QStringList lanceur(const QString& chemin, const QStringList& appels, int signal, QString* raison,
                    const Options& options = {});
} // namespace SignalAuAppel
