#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One frame the test operator received, as its log keeps it.
struct TrameJournalisee
{
    int rang = 0;             // 1-based position in the whole log
    int connexion = 0;        // 1-based number of the connection, in accept order
    qint32 type = 0;
    QString nomType;          // the protocol's name of the type
    qint32 taille = -1;       // -1: the frame had no payload
    QByteArray charge;
    bool hashValide = false;
    QStringList champs;       // payload fields decoded by the role that owns the type
    QByteArray octetsBruts;   // the frame exactly as it came off the channel
    QList<int> enregistrements;  // sizes of the TLS records that carried it, in order
    QString nomServeur;          // server name the client asked for (SNI), empty when none
    QString certificatClient;    // subject of the client's certificate, empty when none
};
