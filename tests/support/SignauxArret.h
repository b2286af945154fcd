#pragma once

// The data rows of a test run once per signal by which the system asks a
// program to stop: column "signal", one row per signal, named after it.

#include <QTest>

#include <csignal>

namespace SignauxArret
{
// SIGTERM and SIGHUP; SIGINT between them too when `interruption` (a stop
// typed on the terminal).
inline void lignes(bool interruption = false)
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    if (interruption)
        QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}
} // namespace SignauxArret
