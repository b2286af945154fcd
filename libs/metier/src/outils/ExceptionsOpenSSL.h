#pragma once

#include "outils/ExceptionsQuorvane.h"

#include <QStringList>

// A failure inside OpenSSL. Building it empties the calling thread's OpenSSL
// error queue into its parameters (oldest first) and the trace, so the library's
// own explanation travels with the program's code. It must therefore be built on
// the thread where the failing call ran, before any other OpenSSL call.
// Thrown by pointer and caught as ExceptionsQuorvane*.
class ExceptionsOpenSSL : public ExceptionsQuorvane
{
public:
    explicit ExceptionsOpenSSL(int code, const QStringList* parametres = nullptr);
    ExceptionsOpenSSL(int code, const QStringList& parametres);

protected:
    // Traces the user message text of the current code.
    void tracerMessage() const;

private:
    void viderPileErreurs();
};
