#pragma once

#include <QRect>

#include <optional>

class QWidget;

// A top-level window's place and size as the display server has them. On X11
// under Qt 6.4, a window manager that grants a window another geometry than
// the one the program asked for is not heard: the window keeps reporting the
// geometry asked. Elsewhere (offscreen, another platform) nothing is known
// beyond what Qt says.
class GeometrieNative
{
public:
    // The window's inside on the screen, as the X server has it; nothing
    // where it cannot be asked.
    static std::optional<QRect> interieur(const QWidget* fenetre);
    // Asks the window manager for that inside again, even where Qt believes
    // the window already has it. False where it cannot be asked.
    static bool demander(const QWidget* fenetre, const QRect& interieur);
};
