#pragma once

// The list benchmarks' shared steps: Trel shown on its sending tab, and a
// measure's line.

#include "ChargeMachine.h"
#include "Mediane.h"
#include "PlateformeEcran.h"

#include "TabEnvoi.h"
#include "Trel.h"

#include <QCommandLineParser>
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
    QCommandLineParser options;
    options.addOption({QStringLiteral("lettres"), QStringLiteral("letters in the list"), QStringLiteral("n"),
                       QStringLiteral("10000")});
    options.addOption({QStringLiteral("tours"), QStringLiteral("runs per figure (median)"), QStringLiteral("n"),
                       QStringLiteral("5")});
    options.addHelpOption();
    options.process(application);
    Taille taille;
    taille.lettres = std::max(1, options.value(QStringLiteral("lettres")).toInt());
    taille.tours = std::max(1, options.value(QStringLiteral("tours")).toInt());
    std::printf("%s\n%s\n%d lettres, mediane de %d tours [min-max]\n", ChargeMachine::texte().constData(),
                PlateformeEcran::texte().constData(), taille.lettres, taille.tours);
    return taille;
}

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
