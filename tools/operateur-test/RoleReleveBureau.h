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
// registered letter on; one still to pick up (its pickup never confirmed)
// gets 204 or 214 with the code 10300 instead, as the operator's protocol
// refuses them.
class RoleReleveBureau : public RoleReleve
{
public:
    explicit RoleReleveBureau(std::shared_ptr<BureauPosteTest> bureau);

    ReponseProgrammee traiter(const TrameOperateur& requete, const ContexteConnexion& contexte) override;

private:
    std::weak_ptr<BureauPosteTest> m_bureau;  // the post office holds this role
    QMutex m_mutex;
    QHash<int, qint64> m_remisParConnexion;
};
