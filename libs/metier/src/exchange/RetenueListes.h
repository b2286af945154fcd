#pragma once

#include <QString>

class ExceptionsQuorvane;
class Session;

// Held by a pass over the session's preparations and contacts for as long as
// it walks them: neither list may lose, replace or free an item meanwhile,
// whichever route asks (the models and the Session refuse with 409 before
// changing anything). Passes may nest; the lists are free again when the last
// hold ends. Interface thread only, as the passes are. A sending and a pass
// exclude each other: the session refuses to start a sending while a hold
// stands, and a hold is refused (409) while the session sends.
class RetenueListes
{
public:
    explicit RetenueListes(Session& session);
    ~RetenueListes();

    RetenueListes(const RetenueListes&) = delete;
    RetenueListes& operator=(const RetenueListes&) = delete;

    // Throws the refusal for the operation named `lieu`.
    [[noreturn]] static void refuser(const QString& lieu);
    // Whether an exception is that refusal, which the screens tell apart
    // from the 409 of a sending in progress.
    static bool estRefus(const ExceptionsQuorvane& exception);

private:
    Session& m_session;
};
