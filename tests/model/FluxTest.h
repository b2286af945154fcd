#pragma once

// Helpers shared by the item stream tests: every record is written and read
// at stream version 12, and a failed read is checked the same way.

#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QStringList>

#include <memory>

namespace FluxTest {

template <typename T>
QByteArray ecrire(T&& objet)
{
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    flux.setVersion(12);
    flux << objet;
    return octets;
}

template <typename T>
void lire(const QByteArray& octets, T& objet)
{
    QDataStream flux(octets);
    flux.setVersion(12);
    flux >> objet;
}

// Reads `octets` into `objet` from `buffer`; returns the coded error thrown,
// null when the read succeeded.
template <typename T>
std::unique_ptr<ExceptionsQuorvane> lireEnErreur(QBuffer& buffer, const QByteArray& octets, T& objet)
{
    buffer.setData(octets);
    buffer.open(QIODevice::ReadOnly);
    QDataStream flux(&buffer);
    flux.setVersion(12);
    try {
        flux >> objet;
    } catch (ExceptionsQuorvane* e) {
        return std::unique_ptr<ExceptionsQuorvane>(e);
    }
    return nullptr;
}

// The three texts of a reader that stopped at the end of `octets`.
inline QStringList parametresLecture(const QString& titre, const QByteArray& octets)
{
    return {titre, QStringLiteral("device: %1 / %1\n").arg(octets.size()), QString::fromUtf8(octets)};
}

} // namespace FluxTest
