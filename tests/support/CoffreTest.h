#pragma once

#include "exchange/CoffreIdentifiants.h"

#include <QByteArray>
#include <QTest>

// Whether the desktop's credential store answers. Tests that need it are
// declared TROUSSEAU (cmake/Quorvane.cmake) and get a private one; where none
// could be started they skip, saying why, instead of failing on it.
inline bool coffreJoignable()
{
    QByteArray lu;
    return CoffreIdentifiants::lire(QStringLiteral("sonde@quorvane.test"), lu) != CoffreIdentifiants::Indisponible;
}

#define QUORVANE_EXIGER_COFFRE()                                                                                     \
    do {                                                                                                             \
        if (!coffreJoignable())                                                                                      \
            QSKIP("aucun coffre de mots de passe joignable: il faut dbus-daemon et gnome-keyring-daemon "            \
                  "(scripts/trousseau-test.sh)");                                                                    \
    } while (false)
