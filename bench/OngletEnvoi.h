#pragma once

// The list benchmarks' shared steps: their options, Trel's login dialog
// filled in, and Trel shown on one of its tabs.

#include "ChargeMachine.h"
#include "Mediane.h"
#include "OptionsBanc.h"
#include "PlateformeEcran.h"

#include "DialogLogin.h"
#include "RepondeurModal.h"
#include "TabEnvoi.h"
#include "Trel.h"

#include <QCoreApplication>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace OngletEnvoi
{
struct Taille
{
    int lettres = 0;
    int tours = 0;
};

// --lettres and --tours read, and the figures' heading printed: the
// machine's load, the Qt platform, the sizes.
inline Taille lireOptions(QCoreApplication& application)
{
    const OptionsBanc options
        = OptionsBanc::lire(application, QStringLiteral("letters in the list"), 10000, 5, OptionsBanc::SANS);
    std::printf("%s\n%s\n%d lettres, mediane de %d tours [min-max]\n", ChargeMachine::texte().constData(),
                PlateformeEcran::texte().constData(), options.lettres, options.tours);
    return {options.lettres, options.tours};
}

// Trel's main window shown and drawn, on its tab `onglet`.
inline void montrerSur(Trel* client, QWidget* onglet)
{
    client->initialiser();
    client->show();
    if (auto* onglets = client->findChild<QTabWidget*>(QStringLiteral("tabWidgetMode")))
        onglets->setCurrentWidget(onglet);
    if (!QTest::qWaitForWindowExposed(client))
        qFatal("fenêtre de Trel non exposée");
}

// Trel's login dialog shown with the account `compte` and its password
// typed, as the user leaves it before "OK": the dialog.
inline DialogLogin* saisirConnexion(Trel* client, const QString& compte)
{
    DialogLogin* login = client->getDialogLogin();
    login->remplir();
    login->show();
    RepondeurModal::saisirDans(login, QStringLiteral("lineEditCompte"), compte);
    RepondeurModal::saisirDans(login, QStringLiteral("lineEditPassword"), QStringLiteral("secret"));
    QCoreApplication::processEvents();
    return login;
}

// Trel's main window shown and drawn, on its sending tab: that tab.
inline TabEnvoi* montrer(Trel* client)
{
    montrerSur(client, client->getTabEnvoi());
    return client->getTabEnvoi();
}
} // namespace OngletEnvoi
