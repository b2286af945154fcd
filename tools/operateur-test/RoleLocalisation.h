#pragma once

#include "RoleOperateur.h"

#include <memory>

class BureauPosteTest;

// Pickup-location role: where the letters of a recipient wait.
//   111 (subscriber: profile identifier, login, password) -> 209 with the
//       locations of the account's box; 210 with the code 405 when the login
//       or the password is wrong;
//   112 (guest: envelope number, identity profile) -> 209 with the letter's
//       location (an empty list once it no longer waits), 211 with the
//       identity marked where it did not match and a message, or 212 when no
//       letter has that number.
// Every location names this server as the pickup server.
class RoleLocalisation : public RoleOperateur
{
public:
    static constexpr qint32 CS_LOCALISATIONS_ABONNE = 111;
    static constexpr qint32 CS_LOCALISATIONS_INVITE = 112;
    static constexpr qint32 SC_LOCALISATIONS = 209;
    static constexpr qint32 SC_LOCALISATIONS_AUTHENTIFICATION_ERREUR = 210;
    static constexpr qint32 SC_LOCALISATIONS_IDENTIFICATION_ERREUR = 211;
    static constexpr qint32 SC_LOCALISATIONS_ID_ERREUR = 212;

    explicit RoleLocalisation(std::shared_ptr<BureauPosteTest> bureau);

    QList<qint32> typesTraites() const override;
    QStringList decoder(qint32 type, const QByteArray& charge) const override;
    ReponseProgrammee traiter(const TrameOperateur& requete, const ContexteConnexion& contexte) override;

    // The payload of a 209 reply, in Qt's stream form of a list of string lists.
    static QByteArray chargeLocalisations(const QList<QStringList>& localisations);

private:
    std::shared_ptr<BureauPosteTest> m_bureau;
};
