#pragma once

#include "RoleOperateur.h"

#include <memory>

class BureauPosteTest;

// Registration role: 123 (a subscriber registers a recipient) -> 221 with the
// registered recipient, who now has an account and a mail box of his own, or
// 222 whose payload is the refusal code: 405 for a wrong login or password,
// 410 for a token the authentication role did not hand out, 1008 when the
// recipient already has an account.
class RoleInscription : public RoleOperateur
{
public:
    static constexpr qint32 CS_INSCRIPTION = 123;
    static constexpr qint32 SC_INSCRIPTION_OK = 221;
    static constexpr qint32 SC_INSCRIPTION_ERREUR = 222;

    explicit RoleInscription(std::shared_ptr<BureauPosteTest> bureau);

    QList<qint32> typesTraites() const override;
    QStringList decoder(qint32 type, const QByteArray& charge) const override;
    ReponseProgrammee traiter(const TrameOperateur& requete, const ContexteConnexion& contexte) override;

private:
    std::shared_ptr<BureauPosteTest> m_bureau;
};
