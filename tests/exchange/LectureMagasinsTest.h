#pragma once

// What a test reads back of a contacts or preparations store, as the stores'
// layouts say, without a session: the expected side of the store tests.

#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The names of a contacts store (header, count, records); "absent" without
// the file, "illisible" when it does not read whole.
inline QStringList nomsContacts(const QString& chemin)
{
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::ReadOnly))
        return {QStringLiteral("absent")};
    QDataStream flux(&fichier);
    QString entete;
    qint32 nombre = 0;
    flux >> entete >> nombre;
    QStringList noms;
    for (qint32 i = 0; i < nombre && flux.status() == QDataStream::Ok; ++i) {
        Profil profil;
        flux >> profil;
        noms << profil.getNom();
    }
    if (flux.status() != QDataStream::Ok || !flux.atEnd())
        return {QStringLiteral("illisible")};
    return noms;
}

// The letters of a preparations store (count, envelope records), byte for
// byte; the letters are slices of the file, read once the records are.
inline QList<QByteArray> lettresPreparations(const QString& chemin)
{
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::ReadOnly))
        return {"absent"};
    QDataStream flux(&fichier);
    qint32 nombre = 0;
    flux >> nombre;
    Profil expediteur;
    std::vector<std::unique_ptr<Enveloppe>> enveloppes;
    QList<QByteArray> lettres;
    try {
        for (qint32 i = 0; i < nombre; ++i) {
            enveloppes.push_back(std::make_unique<Enveloppe>(&expediteur));
            flux >> *enveloppes.back();
        }
        if (!flux.atEnd())
            return {"illisible"};
        for (const auto& enveloppe : enveloppes)
            lettres << enveloppe->getDocument()->getCourrier()->lireContenu();
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return {"illisible"};
    }
    return lettres;
}

// Each letter of a preparations store as `decrire` tells it, in the store's
// order; "absent" or "illisible" as above.
inline QStringList decrirePreparations(const QString& chemin, const std::function<QString(const Enveloppe&)>& decrire)
{
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::ReadOnly))
        return {QStringLiteral("absent")};
    QDataStream flux(&fichier);
    qint32 nombre = 0;
    flux >> nombre;
    Profil expediteur;
    QStringList descriptions;
    try {
        for (qint32 i = 0; i < nombre && flux.status() == QDataStream::Ok; ++i) {
            Enveloppe enveloppe(&expediteur);
            flux >> enveloppe;
            descriptions << decrire(enveloppe);
        }
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return {QStringLiteral("illisible")};
    }
    if (flux.status() != QDataStream::Ok)
        return {QStringLiteral("illisible")};
    return descriptions;
}
