#pragma once

#include <QString>

// What a role may know of the connection a request came on.
struct ContexteConnexion
{
    int numero = 0;                 // 1-based, in accept order
    QString adresseServeur;         // "host:port" this server listens on
    QString sujetCertificatClient;  // empty when the client showed no certificate
    QString nomServeurDemande;      // SNI sent by the client, empty when none
};
