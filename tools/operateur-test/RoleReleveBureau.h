#pragma once

#include "RoleReleve.h"

#include <QHash>
#include <QMutex>

#include <memory>

class BureauPosteTest;

// The pickup role of the post office: hands the letters out as the pickup
// role does and tells the post office where each letter now stands. A letter
// counts as picked up once the client confirmed it (107 after the 200 on the
// same connection); an acknowledgement (106 answered 200, with the signed
// acknowledgement it carried) or a refusal (113 answered 213) moves a
// registered letter on at once; one still to pick up (its pickup never
// confirmed) gets 204 or 214 with the code 10300 instead, as the operator's
// protocol refuses them.
//
// A signed or refused letter is listed, in its new state, until the client
// confirms it holds the reply: 107 after the 200 (as after a pickup), or, the
// protocol having nothing to follow a 213, its goodbye (110) right after the
// 213 on the same connection. A reply lost on the way (the connection cut,
// 108 instead) leaves the letter listed: the next pickup hands it out in the
// state the signature or the refusal gave it.
class RoleReleveBureau : public RoleReleve
{
public:
    explicit RoleReleveBureau(std::shared_ptr<BureauPosteTest> bureau);

    ReponseProgrammee traiter(const TrameOperateur& requete, const ContexteConnexion& contexte) override;
    void connexionTerminee(const ContexteConnexion& contexte, qint32 derniere) override;

private:
    // What a connection handed out and waits to hear the client holds: the
    // letter, its state as handed out, and whether a 213 (which nothing
    // follows) answered it.
    struct Remise
    {
        qint64 numero = 0;
        int etat = 0;
        bool refus = false;
    };

    std::weak_ptr<BureauPosteTest> m_bureau;  // the post office holds this role
    QMutex m_mutex;
    QHash<int, Remise> m_remisParConnexion;
};
