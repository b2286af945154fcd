/*
 * Writes and reads an optional mark that follows the counted envelopes of a preparations file:
 * magic bytes, a count, then that many row numbers. ecrire emits it only for a non-empty list.
 * lire is called once the envelopes are consumed and accepts either the end of the stream or
 * exactly one mark whose rows fit the envelope count. ajouterAuFichierPartage appends the
 * single-row mark to a file that must already exist.
 */
#include "exchange/MarqueIssueInconnue.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>

const QByteArray MarqueIssueInconnue::MAGIE = QByteArrayLiteral("INCONNUE");

void MarqueIssueInconnue::ecrire(QDataStream& flux, const QList<qint32>& lignes)
{
    if (lignes.isEmpty())
        return;
    flux.writeRawData(MAGIE.constData(), int(MAGIE.size()));
    flux << qint32(lignes.size());
    for (const qint32 ligne : lignes)
        flux << ligne;
}

std::optional<QList<qint32>> MarqueIssueInconnue::lire(QDataStream& flux, qint32 nombre)
{
    // An empty tail is valid and gives an empty list, not nullopt, so a caller can tell a file
    // with no mark from a damaged one.
    if (flux.atEnd())
        return QList<qint32>();
    QByteArray magie(MAGIE.size(), '\0');
    if (flux.readRawData(magie.data(), int(magie.size())) != int(magie.size()) || magie != MAGIE)
        return std::nullopt;
    qint32 n = 0;
    flux >> n;
    // Bounded by the count before anything is reserved: a damaged number
    // costs nothing.
    if (flux.status() != QDataStream::Ok || n < 1 || n > nombre)
        return std::nullopt;
    QList<qint32> lignes;
    lignes.reserve(n);
    for (qint32 i = 0; i < n; ++i) {
        qint32 ligne = -1;
        flux >> ligne;
        // With nombre = 3, the rows 0, 2 are accepted, while 0, 0 or 2, 1 (not strictly ascending)
        // or 3 (not below the count) reject the whole mark.
        if (flux.status() != QDataStream::Ok || ligne < 0 || ligne >= nombre
            || (!lignes.isEmpty() && ligne <= lignes.last()))
            return std::nullopt;
        lignes << ligne;
    }
    if (!flux.atEnd())
        return std::nullopt;
    return lignes;
}

bool MarqueIssueInconnue::ajouterAuFichierPartage(const QString& chemin)
{
    if (!QFileInfo(chemin).isFile())
        return false;
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        return false;
    QDataStream flux(&fichier);
    ecrire(flux, {0});
    const bool ecrit = flux.status() == QDataStream::Ok && fichier.flush();
    fichier.close();
    return ecrit && fichier.error() == QFileDevice::NoError;
}
