#pragma once

#include "exchange/Connexion.h"

// The connection a client request uses: disconnecting first tells the server
// with exchange 110 (whose answer is never read), unless the server has
// already closed the channel. When that send fails the
// exception leaves the channel open; the destructor frees it later.
class ConnexionClient : public Connexion
{
public:
    ConnexionClient();
    ~ConnexionClient() override;

    void deconnecter() override;
};
