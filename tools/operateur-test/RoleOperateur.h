#pragma once

#include "ContexteConnexion.h"
#include "ReponseProgrammee.h"
#include "TrameOperateur.h"

#include <QList>
#include <QStringList>

// One role of the operator (front-end, authentication, deposit, pickup,
// registration) played by the test server. A role owns the request types it
// answers: it decodes their payloads for the frame log and gives the reply when
// the test scripted none. Its state lives in the role object; handlers run on
// the connection threads, in parallel, so a role guards its own state.
class RoleOperateur
{
public:
    virtual ~RoleOperateur() = default;

    virtual QList<qint32> typesTraites() const = 0;

    // Readable fields of a request payload, for the frame log. Throwing (a
    // std::exception or an ExceptionsQuorvane*, as the item readers do) is
    // allowed: the log then records the payload as unreadable.
    virtual QStringList decoder(qint32 type, const QByteArray& charge) const;

    // The reply to a request of one of typesTraites(). Throwing cuts the
    // connection.
    virtual ReponseProgrammee traiter(const TrameOperateur& requete, const ContexteConnexion& contexte) = 0;

    // The connection has ended; `derniere` is the type of the last frame the
    // client sent on it (110 when it said goodbye; 0 when it sent none).
    // Called once per connection on its thread, for every role.
    virtual void connexionTerminee(const ContexteConnexion& contexte, qint32 derniere);
};
