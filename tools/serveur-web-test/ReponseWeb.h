#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// What the test server sends back for one request, faults of the transfer
// included. "Content-Length" and "Connection: close" are added by the server.
struct ReponseWeb
{
    int statut = 200;
    QList<QPair<QByteArray, QByteArray>> entetes;
    QByteArray corps;
    // 0 or more: the whole length is announced but only this many bytes of
    // the body are sent, then the connection is closed (a cut body).
    qint64 octetsAvantCoupure = -1;
    // With octetsAvantCoupure: the connection stays open and silent this long
    // before it is closed (a stalled server). Always bounded.
    int blocageMs = 0;
    // With octetsAvantCoupure: the rest of the body follows one byte every
    // this many milliseconds (a server that trickles and never stalls), until
    // the whole body is sent or the stall bound has passed.
    int goutteAGoutteMs = 0;
    // The connection is closed at once, without a byte of answer (a server
    // that drops the connection).
    bool sansReponse = false;
    // Kept in the server's log beside the request (what a route checked, for
    // example); never a secret.
    QString note;

    static ReponseWeb contenu(const QByteArray& corps, const QByteArray& type = "application/octet-stream")
    {
        ReponseWeb reponse;
        reponse.corps = corps;
        reponse.entetes.append(qMakePair(QByteArray("Content-Type"), type));
        return reponse;
    }

    // An HTML error page, as web servers send.
    static ReponseWeb pageErreur(int statut)
    {
        ReponseWeb reponse;
        reponse.statut = statut;
        reponse.corps = "<!DOCTYPE html>\n<html><head><title>Erreur " + QByteArray::number(statut)
                        + "</title></head><body><h1>Erreur " + QByteArray::number(statut) + "</h1></body></html>\n";
        reponse.entetes.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
        return reponse;
    }

    static ReponseWeb json(int statut, const QByteArray& corps)
    {
        ReponseWeb reponse = contenu(corps, "application/json; charset=utf-8");
        reponse.statut = statut;
        return reponse;
    }

    static ReponseWeb redirection(const QByteArray& cible, int statut = 302)
    {
        ReponseWeb reponse = pageErreur(statut);
        reponse.entetes.append(qMakePair(QByteArray("Location"), cible));
        return reponse;
    }
};
