#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// One HTTP request as the test server received it.
struct RequeteWeb
{
    QByteArray methode;
    // The path as sent, without the query.
    QString chemin;
    // The query without its "?".
    QByteArray requete;
    // Header lines in the order sent, names as written.
    QList<QPair<QByteArray, QByteArray>> entetes;
    QByteArray corps;

    // The value of the first header of that name (ignoring case), empty when absent.
    QByteArray entete(const QByteArray& nom) const
    {
        for (const auto& ligne : entetes) {
            if (ligne.first.compare(nom, Qt::CaseInsensitive) == 0)
                return ligne.second;
        }
        return QByteArray();
    }
};
