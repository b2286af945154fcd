#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

// Every window of the forms opens within the screen it is shown on: at the
// larger of its form's size and its content's size hint, but never beyond
// the screen's available area (less the title bar and borders), and moved
// inside that area. A window whose content does not fit then shows the scroll
// bars of its ZoneDefilement; one maximised is left to the window manager.
//
// Installed once on the application (the main window does it); it concerns
// the top-level windows made from the forms, whose object names end with
// "Class" (message boxes and file dialogs size themselves).
class AjustementEcran : public QObject
{
    Q_OBJECT

public:
    static void installer();

    // The room a window manager's title bar and borders take around a
    // window, as long as the window has no frame of its own yet.
    static QMargins margesCadre();
    // The frame reserved around `fenetre`: its own once shown, at least margesCadre.
    static QMargins cadreDe(const QWidget* fenetre);
    // The size that `fenetre` gets on a screen whose available area is
    // `disponible` (its frame not included), without changing anything.
    static QSize taillePour(const QWidget* fenetre, const QRect& disponible);
    // Sizes and places `fenetre` for that area.
    static void ajuster(QWidget* fenetre, const QRect& disponible);
    // The area windows open in from now on instead of their screen's
    // available one (an empty rectangle gives the screen's back): the
    // screen tests open windows as on a screen of another size.
    static void imposerZone(const QRect& zone);

protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override;

private:
    using QObject::QObject;
};
