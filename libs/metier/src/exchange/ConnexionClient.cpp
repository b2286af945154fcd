#include "exchange/ConnexionClient.h"

#include "exchange/Echange.h"

ConnexionClient::ConnexionClient() = default;

ConnexionClient::~ConnexionClient() = default;

void ConnexionClient::deconnecter()
{
    Echange deconnexion(CS_DECONNECTER, nullptr);
    envoyer(&deconnexion);
    Connexion_base::deconnecter();
}
