/*
 * Polls every 10 ms for a visible top-level PopupEchange. Once it has been seen for enough ticks
 * and `tenue` holds, it stops the exchange a single time, either through the program's stop or by
 * clicking the box's button. m_chrono starts at that moment.
 */
#include "ArretEchange.h"

#include "exchange/Interruption.h"

#include <QApplication>
#include <QPushButton>
#include <QWidget>

namespace
{
QWidget* boite()
{
    for (QWidget* fenetre : QApplication::topLevelWidgets())
        if (fenetre->inherits("PopupEchange") && fenetre->isVisible())
            return fenetre;
    return nullptr;
}
} // namespace

ArretEchange::ArretEchange(std::function<bool()> tenue, int tours, Geste geste)
    : m_tenue(std::move(tenue)), m_toursVoulus(tours), m_geste(geste)
{
    m_minuterie.setInterval(10);
    QObject::connect(&m_minuterie, &QTimer::timeout, [this]() { tour(); });
    m_minuterie.start();
}

bool ArretEchange::boiteVisible()
{
    return boite() != nullptr;
}

void ArretEchange::tour()
{
    QWidget* fenetre = boite();
    if (!fenetre)
        return;
    // Only ticks with the box up are counted. With tours 20, the earliest stop is the 20th such
    // tick, about 200 ms after the box appeared.
    ++m_tours;
    if (m_arrete || m_tours < m_toursVoulus || !m_tenue())
        return;
    if (m_geste == Programme) {
        m_arrete = true;
        m_chrono.start();
        Interruption::arreterProcessus();
        return;
    }
    auto* bouton = fenetre->findChild<QPushButton*>(QStringLiteral("pushButton"));
    // A missing or disabled button leaves m_arrete false, so the click is tried again at the next
    // tick.
    if (!bouton || !bouton->isEnabled())
        return;
    m_arrete = true;
    m_chrono.start();
    bouton->click();
}
