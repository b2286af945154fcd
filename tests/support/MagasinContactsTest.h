#pragma once

#include "model/Profil.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QString>
#include <QStringList>

// A contacts store as an older or newer release wrote it: header, count, one
// record per name.
inline QByteArray magasinContacts(const QString& entete, const QStringList& noms)
{
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    flux << entete << qint32(noms.size());
    for (const QString& nom : noms) {
        Profil profil;
        profil.setNom(nom);
        flux << profil;
    }
    return octets;
}
