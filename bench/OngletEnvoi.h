#pragma once

// The list benchmarks' shared steps: Trel shown on its sending tab, and a
// measure's line.

#include "Mediane.h"

#include "TabEnvoi.h"
#include "Trel.h"

#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace OngletEnvoi
{
// Trel's main window shown and drawn, on its sending tab: that tab.
inline TabEnvoi* montrer(Trel* client)
{
    client->initialiser();
    client->show();
    TabEnvoi* onglet = client->getTabEnvoi();
    if (auto* onglets = client->findChild<QTabWidget*>(QStringLiteral("tabWidgetMode")))
        onglets->setCurrentWidget(onglet);
    if (!QTest::qWaitForWindowExposed(client))
        qFatal("fenêtre de Trel non exposée");
    return onglet;
}

// "mesure   median ms [min-max]", at once on the terminal.
inline void afficher(const char* mesure, const std::vector<double>& valeurs)
{
    if (valeurs.empty())
        return;
    const auto [min, max] = std::minmax_element(valeurs.begin(), valeurs.end());
    std::printf("%-52s %8.1f ms [%.1f-%.1f]\n", mesure, mediane(valeurs), *min, *max);
    std::fflush(stdout);
}
} // namespace OngletEnvoi
