#pragma once

// The list benchmarks' shared steps: their options, and Trel shown on its
// sending tab.

#include "ChargeMachine.h"
#include "Mediane.h"
#include "OptionsBanc.h"
#include "PlateformeEcran.h"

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

// Trel's main window shown and drawn, on its sending tab: that tab.
inline TabEnvoi* montrer(Trel* client)
{
    montrerSur(client, client->getTabEnvoi());
    return client->getTabEnvoi();
}
} // namespace OngletEnvoi
