#pragma once

#include <QByteArray>
#include <QString>

class Echange;
class QBuffer;

// Payloads as the client's requests build them: a fresh QBuffer filled and
// closed, for an Echange to take over.
class ChargeTest
{
public:
    static QBuffer* octets(const QByteArray& contenu);
    // One QString written with QDataStream, as a directory request carries it.
    static QBuffer* chaine(const QString& texte);
    // The first QString of a received payload.
    static QString lireChaine(Echange* echange);
};
