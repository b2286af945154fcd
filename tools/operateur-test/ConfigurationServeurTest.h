#pragma once

#include <QString>

// How a test operator listens and proves itself.
struct ConfigurationServeurTest
{
    QString hote = QStringLiteral("127.0.0.1");  // IPv4 address to listen on
    QString certificat;         // PEM: the server certificate, optionally followed by its chain
    QString cle;                // PEM: its private key, unencrypted
    QString autoritesClients;   // PEM: authorities of client certificates; empty: none asked
    bool exigerCertificatClient = false;  // refuse a client without a verified certificate
    int delaiLectureSecondes = 30;        // per-connection read and write time-out
    qint64 tailleMaxCharge = 256 * 1024 * 1024;  // larger announced payloads end the connection
    // Keep every frame received in the log (journal(), attendreJournal). A
    // long-running sandbox turns it off: the observer still sees each frame,
    // but nothing grows with the traffic.
    bool conserverJournal = true;
};
