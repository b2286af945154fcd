#pragma once

#include "DossierEcrans.h"
#include "MotDePasseTest.h"

#include "Images.h"
#include "Trel.h"

#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QString>

// A subscriber logged in without any operator (the front-end list names a
// closed port), the pictures loaded and the main window built: what the
// window tests and the screens' benchmarks start from. False when the window
// could not be built.
inline bool ouvrirSansOperateur(DossierEcrans& dossier, const QString& abonne)
{
    dossier.ecrireFichier(QStringLiteral("config/serveurs.ini"), "[Serveurs_Frontaux]\nAdresse_IP\\1=127.0.0.1:9\n");
    ConfigurationQuorvane::setParametre(ClesConfiguration::SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"),
                                        CONFIGURATION_SYSTEME);
    chargerImages();
    if (!Trel::instance())
        return false;
    Session* session = Trel::getSession();
    session->reinitialiser();
    session->setAbonne(true);
    ConfigurationQuorvane::setAbonne(abonne);
    session->setUtilisateur(abonne, MotDePasseTest::SECRET.constData(), false);
    return true;
}
