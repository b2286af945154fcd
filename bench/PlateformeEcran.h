#pragma once

// The screens' benchmarks draw offscreen unless the user names a platform in
// QT_QPA_PLATFORM: on a display, the figures would also hold the X server's
// and the window manager's work. The platform used is printed with the load.

#include <QByteArray>
#include <QGuiApplication>

namespace PlateformeEcran
{
// Before the application is made.
inline void choisir()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// "plateforme Qt : offscreen", and where the platform came from when the user named it.
inline QByteArray texte()
{
    QByteArray ligne = "plateforme Qt : " + QGuiApplication::platformName().toUtf8();
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        ligne += " (QT_QPA_PLATFORM de l'utilisateur : les figures comptent aussi l'affichage)";
    return ligne;
}
} // namespace PlateformeEcran
