#pragma once

// The main window's tests' case: one window for the whole program, as in the
// programs, over a data folder of its own; a session logged in as a guest or
// as the subscriber. The test programs derive from it: its slot builds the
// window before their tests. Cases that need a process without a window run
// as children of the program itself, which build nothing here.
#include "MotDePasseTest.h"
#include "ProcessusEnfant.h"
#include "SupportEcrans.h"

#include "Images.h"
#include "Trel.h"

#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QObject>
#include <QTest>

#include <memory>

namespace
{
const QString ABONNE = QStringLiteral("abonne@exemple.fr");
// A password digest as the login dialog hands it over.
const char* const EMPREINTE = MotDePasseTest::SECRET.constData();
} // namespace

class TrelTest : public QObject
{
    Q_OBJECT

protected:
    std::unique_ptr<DossierEcrans> m_dossier;
    Trel* m_fenetre = nullptr;

    Session* session() const { return Trel::getSession(); }

    void connecter(bool abonne, const QString& login = ABONNE)
    {
        session()->reinitialiser();
        session()->setAbonne(abonne);
        session()->setUtilisateur(login, EMPREINTE, false);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        m_dossier = std::make_unique<DossierEcrans>();
        // A front-end address: a login reads the list, nothing here connects to it.
        m_dossier->ecrireFichier(QStringLiteral("config/serveurs.ini"),
                                 "[Serveurs_Frontaux]\nAdresse_IP\\1=127.0.0.1:9\n");
        ConfigurationQuorvane::setParametre(ClesConfiguration::SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"),
                                            CONFIGURATION_SYSTEME);
        chargerImages();
        m_fenetre = Trel::instance();
        QVERIFY(m_fenetre);
    }
};
