#pragma once

#include <QString>

#include <functional>

class QSystemTrayIcon;

// The two things the screens ask of the desktop that a test must be able to
// watch without their effect: the tray balloon (the offscreen platform and
// many desktops have no tray) and the immediate end of the process that the
// main window's close performs. Every screen goes through here for them.
//
// A test replaces either with an observer (tests/support has the recorders);
// an empty function gives the real behaviour back.
class ServicesBureau
{
public:
    ServicesBureau() = delete;

    using Bulle = std::function<void(const QString& titre, const QString& texte, int dureeMs)>;
    using Sortie = std::function<void(int code)>;

    // A balloon of the tray icon, without icon.
    static void afficherBulle(QSystemTrayIcon* icone, const QString& titre, const QString& texte, int dureeMs);
    // Ends the process at once with that code (std::exit); returns only when
    // an observer took its place.
    static void terminerProcessus(int code);

    static void remplacerBulle(Bulle observateur);
    static void remplacerSortie(Sortie observateur);
};
