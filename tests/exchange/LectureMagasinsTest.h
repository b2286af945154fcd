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

// What follows a preparations store's envelopes, as its layout says: each
// section at most once, "INCONNUE" (a count, then that many rows) and
// "IDENTITE" (the envelope count, then 16 bytes per envelope), up to the end.
// False when anything else is there.
struct AnnexeLue
{
    QList<qint32> incertaines;
    QList<QByteArray> identites;
};
inline bool lireAnnexe(QDataStream& flux, qint32 nombre, AnnexeLue& annexe)
{
    QList<QByteArray> vues;
    while (!flux.atEnd()) {
        QByteArray magie(8, '\0');
        if (flux.readRawData(magie.data(), 8) != 8 || vues.contains(magie))
            return false;
        vues << magie;
        qint32 n = 0;
        flux >> n;
        if (magie == "INCONNUE") {
            for (qint32 i = 0; i < n && flux.status() == QDataStream::Ok; ++i) {
                qint32 ligne = -1;
                flux >> ligne;
                annexe.incertaines << ligne;
            }
        } else if (magie == "IDENTITE" && n == nombre) {
            for (qint32 i = 0; i < n; ++i) {
                QByteArray identite(16, '\0');
                if (flux.readRawData(identite.data(), 16) != 16)
                    return false;
                annexe.identites << identite;
            }
        } else {
            return false;
        }
        if (flux.status() != QDataStream::Ok)
            return false;
    }
    return true;
}

// The letters of a preparations store (count, envelope records, the
// sections after them), byte for byte; the letters are slices of the file,
// read once the records are.
inline QList<QByteArray> lettresPreparations(const QString& chemin, AnnexeLue* annexe = nullptr)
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
        AnnexeLue lue;
        if (flux.status() != QDataStream::Ok || !lireAnnexe(flux, nombre, lue))
            return {"illisible"};
        if (annexe)
            *annexe = lue;
        for (const auto& enveloppe : enveloppes)
            lettres << enveloppe->getDocument()->getCourrier()->lireContenu();
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return {"illisible"};
    }
    return lettres;
}
