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
#include <QPair>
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

// What follows a preparations store's envelopes, as its layout says: each
// section at most once, "INCONNUE" (a count, then that many rows),
// "POURQUOI" (a count, then rows and reasons), "IDENTITE" (the envelope
// count, then 16 bytes per envelope) and "DEPOSEES" (a count, then rows and
// numbers), up to the end.
// False when anything else is there.
struct AnnexeLue
{
    QList<qint32> incertaines;
    QList<QByteArray> identites;
    // "DEPOSEES": a count, then that many rows, each with the operator's number.
    QList<QPair<qint32, qint64>> deposees;
    // "POURQUOI": a count, then that many rows, each with its reason.
    QList<QPair<qint32, qint32>> motifs;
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
        } else if (magie == "DEPOSEES") {
            for (qint32 i = 0; i < n && flux.status() == QDataStream::Ok; ++i) {
                qint32 ligne = -1;
                qint64 numero = 0;
                flux >> ligne >> numero;
                annexe.deposees.append({ligne, numero});
            }
        } else if (magie == "POURQUOI") {
            for (qint32 i = 0; i < n && flux.status() == QDataStream::Ok; ++i) {
                qint32 ligne = -1;
                qint32 motif = 0;
                flux >> ligne >> motif;
                annexe.motifs.append({ligne, motif});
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
