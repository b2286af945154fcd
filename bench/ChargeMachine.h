#pragma once

// The load of the shared machine, printed with every benchmark's figures: a
// figure means little without it.

#include <QFile>
#include <QString>

namespace ChargeMachine
{
// "charge de la machine (1, 5, 15 min) : a b c", from /proc/loadavg.
inline QByteArray texte()
{
    QFile fichier(QStringLiteral("/proc/loadavg"));
    if (!fichier.open(QIODevice::ReadOnly))
        return "charge de la machine inconnue";
    const QList<QByteArray> valeurs = fichier.readAll().split(' ');
    if (valeurs.size() < 3)
        return "charge de la machine inconnue";
    return "charge de la machine (1, 5, 15 min) : " + valeurs.at(0) + ' ' + valeurs.at(1) + ' ' + valeurs.at(2);
}
} // namespace ChargeMachine
