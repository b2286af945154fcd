/*
 * Asks the X server directly for a top-level window's geometry and sends it a fresh configure
 * request, without going through Qt's record of that geometry. Both functions need a created
 * native window, an X connection from Qt's X11 native interface and a device pixel ratio of 1.
 * Otherwise interieur gives nothing and demander returns false, and builds without xcb give those
 * same answers.
 */
#include "GeometrieNative.h"

#include <QGuiApplication>
#include <QWidget>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace
{
// The X connection and the window, once the window has one on an X display.
xcb_connection_t* connexionX(const QWidget* fenetre)
{
    // winId() would create a native window for a widget that has none yet, so this check comes
    // first.
    if (!fenetre->testAttribute(Qt::WA_WState_Created) || !fenetre->windowHandle())
        return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

struct Liberer
{
    void operator()(void* reponse) const { std::free(reponse); }
};
} // namespace

std::optional<QRect> GeometrieNative::interieur(const QWidget* fenetre)
{
    xcb_connection_t* connexion = connexionX(fenetre);
    if (!connexion)
        return std::nullopt;
    const auto fenetreX = xcb_window_t(fenetre->winId());
    // The window's origin is translated to the first screen's root window, so the corner is in
    // root coordinates rather than relative to the window manager's frame.
    const xcb_screen_t* ecran = xcb_setup_roots_iterator(xcb_get_setup(connexion)).data;
    // Both requests are sent before either reply is awaited, so the two round trips overlap.
    const xcb_get_geometry_cookie_t taille = xcb_get_geometry(connexion, fenetreX);
    const xcb_translate_coordinates_cookie_t place = xcb_translate_coordinates(connexion, fenetreX, ecran->root, 0, 0);
    // xcb replies are allocated with malloc and released with free, hence the custom deleter. A
    // failed request gives a null reply, and nothing is freed.
    const std::unique_ptr<xcb_get_geometry_reply_t, Liberer> geometrie(xcb_get_geometry_reply(connexion, taille, nullptr));
    const std::unique_ptr<xcb_translate_coordinates_reply_t, Liberer> coin(
        xcb_translate_coordinates_reply(connexion, place, nullptr));
    if (!geometrie || !coin)
        return std::nullopt;
    // The server's pixels; the program draws at one device pixel per pixel
    // on X11 unless scaled, where the figures would not compare.
    const qreal echelle = fenetre->devicePixelRatioF();
    if (echelle != 1.0)
        return std::nullopt;
    return QRect(coin->dst_x, coin->dst_y, geometrie->width, geometrie->height);
}

bool GeometrieNative::demander(const QWidget* fenetre, const QRect& interieur)
{
    xcb_connection_t* connexion = connexionX(fenetre);
    if (!connexion || fenetre->devicePixelRatioF() != 1.0)
        return false;
    // xcb takes the values in the order of their mask bits (x, y, width, height), matching the
    // flags passed below.
    const uint32_t valeurs[] = {uint32_t(interieur.x()), uint32_t(interieur.y()), uint32_t(interieur.width()),
                                uint32_t(interieur.height())};
    xcb_configure_window(connexion, xcb_window_t(fenetre->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         valeurs);
    // Flushing sends the request now; otherwise it would wait in the connection's buffer until the
    // next flush.
    xcb_flush(connexion);
    return true;
}
#else
std::optional<QRect> GeometrieNative::interieur(const QWidget*)
{
    return std::nullopt;
}

bool GeometrieNative::demander(const QWidget*, const QRect&)
{
    return false;
}
#endif
