#include "exchange/ConnexionClient.h"

#include "exchange/Echange.h"

ConnexionClient::ConnexionClient() = default;

ConnexionClient::~ConnexionClient() = default;

void ConnexionClient::deconnecter()
{
    // A server that has closed the channel is not told: a new channel only
    // to say goodbye would be all that channel carried.
    if (!fermeParLePair()) {
        Echange deconnexion(CS_DECONNECTER, nullptr);
        envoyer(&deconnexion);
    }
    Connexion_base::deconnecter();
}
