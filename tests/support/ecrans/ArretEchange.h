#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

// Stops the exchange with the operator that a screen waits for behind its
// "Opération en cours" box (PopupEchange), and tells whether the window lived
// meanwhile: a timer ticks every 10 ms from construction; once the box
// stands, `tenue` holds (the operator keeps its reply) and `tours` ticks went
// by with the box up, "Arrêter" is pressed. A frozen interface thread shows
// no box and turns no tick until the exchange has ended by itself.
//
//     ArretEchange arret([&] { return operateurRetient(); });
//     bouton->click();                       // returns once stopped
//     QVERIFY(arret.arrete());
//     QVERIFY(arret.msDepuisArret() < 5000);
class ArretEchange
{
public:
    // What stops the exchange: its box's "Arrêter", or the program's stop
    // (Interruption::arreterProcessus, as a signal from the system does).
    enum Geste { Bouton, Programme };

    explicit ArretEchange(std::function<bool()> tenue, int tours = 20, Geste geste = Bouton);

    // "Arrêter" was pressed, or the program stopped.
    bool arrete() const { return m_arrete; }
    // Ticks that went by while the box stood.
    int toursPendantLEchange() const { return m_tours; }
    // Time since the stop; -1 before.
    qint64 msDepuisArret() const { return m_arrete ? m_chrono.elapsed() : -1; }
    // A box of the exchange is on screen now.
    static bool boiteVisible();

private:
    void tour();

    std::function<bool()> m_tenue;
    int m_toursVoulus;
    Geste m_geste;
    int m_tours = 0;
    bool m_arrete = false;
    QElapsedTimer m_chrono;
    QTimer m_minuterie;
};
