/*
 * Builds test payloads in new, parentless QBuffers, closed so a receiver can reopen them, and
 * reads the first QString back from an exchange's buffer.
 */
#include "ChargeTest.h"

#include "exchange/Echange.h"

#include <QBuffer>
#include <QDataStream>

QBuffer* ChargeTest::octets(const QByteArray& contenu)
{
    auto* tampon = new QBuffer;
    tampon->open(QIODevice::WriteOnly);
    tampon->write(contenu);
    tampon->close();
    return tampon;
}

QBuffer* ChargeTest::chaine(const QString& texte)
{
    auto* tampon = new QBuffer;
    tampon->open(QIODevice::WriteOnly);
    // Qt's default stream version, not the version 12 of ChargeOperateur.
    QDataStream flux(tampon);
    flux << texte;
    tampon->close();
    return tampon;
}

QString ChargeTest::lireChaine(Echange* echange)
{
    QBuffer* tampon = echange->getDonnees();
    // Opening it again reads from the start.
    tampon->open(QIODevice::ReadOnly);
    QDataStream flux(tampon);
    QString texte;
    flux >> texte;
    tampon->close();
    return texte;
}
