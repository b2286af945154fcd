#pragma once

#include "ReponseWeb.h"
#include "RequeteWeb.h"

// The answers of the test server under one path prefix. repondre runs on the
// server's thread: a route guards the state that tests change while the server
// runs.
class RouteWeb
{
public:
    virtual ~RouteWeb() = default;
    virtual ReponseWeb repondre(const RequeteWeb& requete) = 0;
};
