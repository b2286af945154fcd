#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The measures of bench-depot-lettres (see main.cpp).
class BancDepot
{
public:
    // The whole run: starts the sandbox operator, prints the figures; 0 on
    // success. `traces`: the session's trace log on, as in the programs.
    static int executer(int lettres, int tailleKo, int grosMo, bool traces);
    // In a child process: deposits one letter of `mo` MB through the session
    // to the operator at `adresse` and prints "mesure-grosse-lettre <seconds>
    // <peak KB> <peak KB before sending>" (peaks of this process, VmHWM).
    static int deposerGrosseLettre(const QString& adresse, int mo);

    // The deposit payloads (exchange 105) of `nombre` letters of `octets` bytes,
    // their origin proofs signed with the bench key; `secondesSignature` gets
    // the time spent in digests and CMS signing alone.
    static QList<QByteArray> chargesDepot(int nombre, qint64 octets, double& secondesSignature);
    // Sends every payload as a 105 frame over one raw TLS connection, `bloc`
    // bytes per write, and reads each reply; the seconds taken, or -1 on failure.
    static double transfertTlsBrut(const QString& adresse, const QList<QByteArray>& charges, int bloc = 1 << 20);
};
