/*
 * Implements the stream helpers declared with FluxQuorvane: the version setting, the check after a
 * read, the out-of-memory report and a list reader. Both reports throw a heap-allocated
 * ExceptionsQuorvane whose parameters begin with the title and the device line, and only the read
 * check adds the device's content.
 */
#include "model/FluxQuorvane.h"

#include "outils/ExceptionsQuorvane.h"

#include <QIODevice>

void FluxQuorvane::fixerVersion(QDataStream& flux)
{
    flux.setVersion(VERSION);
}

QString FluxQuorvane::ligneDevice(const QIODevice* device)
{
    const qint64 position = device ? device->pos() : 0;
    const qint64 taille = device ? device->size() : 0;
    return QStringLiteral("device: ") + QString::number(position) + QStringLiteral(" / ")
           + QString::number(taille) + QStringLiteral("\n");
}

void FluxQuorvane::verifierLecture(QDataStream& flux, const QString& titre, int code)
{
    if (flux.status() == QDataStream::Ok)
        return;

    QIODevice* device = flux.device();
    QStringList parametres;
    parametres << titre << ligneDevice(device);

    QByteArray contenu;
    if (device) {
        // Closing and reopening read-only reads the whole content from its start, whatever mode or
        // position the failed read left. A device that does not reopen gives empty content.
        device->close();
        if (device->open(QIODevice::ReadOnly)) {
            contenu = device->readAll();
            device->close();
        }
    }
    parametres << QString::fromUtf8(contenu);

    throw new ExceptionsQuorvane(code, &parametres);
}

void FluxQuorvane::signalerMemoireInsuffisante(QDataStream& flux, const QString& titre)
{
    QIODevice* device = flux.device();
    QStringList parametres;
    parametres << titre << ligneDevice(device);
    if (device)
        device->close();
    throw new ExceptionsQuorvane(CODE_MEMOIRE_INSUFFISANTE, &parametres);
}

void FluxQuorvane::lireListeTextes(QDataStream& flux, QStringList& liste)
{
    liste.clear();
    quint32 nombre = 0;
    flux >> nombre;
    // Each pass checks the status, so a huge corrupt count on a short stream stops at the first
    // failed read.
    for (quint32 i = 0; i < nombre && flux.status() == QDataStream::Ok; ++i) {
        QString texte;
        flux >> texte;
        if (flux.status() != QDataStream::Ok)
            break;
        liste.append(texte);
    }
    // Same outcome as Qt's own reader: a list cut short is dropped.
    if (flux.status() != QDataStream::Ok)
        liste.clear();
}
