#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One request as the test server's log keeps it. Header names only: values
// may be credentials.
struct EntreeJournalWeb
{
    QByteArray methode;
    QString chemin;
    QByteArray requete;
    QList<QByteArray> nomsEntetes;
    // 0: the connection was dropped without an answer.
    int statut = 0;
    // Body bytes sent.
    qint64 octets = 0;
    // The whole body was sent.
    bool complet = false;
    // The route's note (ReponseWeb::note).
    QString note;
};
