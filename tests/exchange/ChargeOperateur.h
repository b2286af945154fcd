#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

#include <functional>

// Payloads of the operator protocol as the tests write and read them: stream
// version 12, big-endian.
class ChargeOperateur
{
public:
    static QByteArray ecrire(const std::function<void(QDataStream&)>& ecrivain)
    {
        QByteArray octets;
        QDataStream flux(&octets, QIODevice::WriteOnly);
        flux.setVersion(12);
        ecrivain(flux);
        return octets;
    }

    // A payload of one value: an error reply's code, a 203's number.
    template <typename T>
    static QByteArray valeur(T v)
    {
        return ecrire([v](QDataStream& flux) { flux << v; });
    }

    // The first value of a payload: an error reply's code, a 203's number.
    template <typename T>
    static T premier(const QByteArray& charge)
    {
        QDataStream flux(charge);
        flux.setVersion(12);
        T valeur{};
        flux >> valeur;
        return valeur;
    }
};
