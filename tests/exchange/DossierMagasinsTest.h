#pragma once

// The data folder of the store tests, made current: no operator to reach
// (the only front-end is a closed port), and the received letters in
// "releve", under their ".qvdoc" extension.
#include "DossierDonneesTest.h"

#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <memory>

inline std::unique_ptr<DossierDonneesTest> dossierMagasins()
{
    using namespace ClesConfiguration;
    auto dossier = std::make_unique<DossierDonneesTest>();
    dossier->ecrireFichier(QStringLiteral("config/serveurs.ini"), "[Serveurs_Frontaux]\nAdresse_IP\\1=127.0.0.1:1\n");
    ConfigurationQuorvane::setParametre(SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"), CONFIGURATION_SYSTEME);
    ConfigurationQuorvane::setParametre(ENVELOPPES_PATH_RELEVE, QStringLiteral("releve"), CONFIGURATION_SYSTEME);
    ConfigurationQuorvane::setParametre(EXTENSIONS_ENVELOPPE, QStringLiteral(".qvdoc"), CONFIGURATION_SYSTEME);
    return dossier;
}

// A subscriber's session over that folder, its stores loaded.
inline std::unique_ptr<Session> sessionAbonnee(const QString& login)
{
    auto session = std::make_unique<Session>();
    session->setAbonne(true);
    session->setUtilisateur(login, "pw", false);
    return session;
}
