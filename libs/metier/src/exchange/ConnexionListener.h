#pragma once

// Told by a connection whenever its transfer counters moved (after each block
// of a payload, and around each reception), so that a list can show progress.
// Called on the connection's own thread.
class ConnexionListener
{
public:
    virtual ~ConnexionListener() = default;
    virtual void progressionModifiee() = 0;
};
