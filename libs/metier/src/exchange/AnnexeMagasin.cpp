/*
 * Writes and reads the sections that follow a store's envelopes. Each section is an eight-byte
 * tag, a qint32 count and its entries, and is written only when it holds something. ecrire puts
 * the sections in a fixed order, while lire accepts them in any order, each at most once. lire
 * checks every row against the envelope count and drops the whole tail on any fault. After all
 * sections are read, it checks that no deposited row is also of unknown outcome and that every
 * reason belongs to such a row. ajouterMarqueAuFichierPartage appends the unknown-outcome mark for
 * row 0 to a one-envelope file.
 */
#include "exchange/AnnexeMagasin.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>

const QByteArray AnnexeMagasin::MAGIE_INCONNUE = QByteArrayLiteral("INCONNUE");
const QByteArray AnnexeMagasin::MAGIE_IDENTITES = QByteArrayLiteral("IDENTITE");
const QByteArray AnnexeMagasin::MAGIE_DEPOSEES = QByteArrayLiteral("DEPOSEES");
const QByteArray AnnexeMagasin::MAGIE_MOTIFS = QByteArrayLiteral("POURQUOI");

void AnnexeMagasin::ecrire(QDataStream& flux, const QList<qint32>& incertaines, const QList<IdentiteLettre>& identites,
                           const QList<Deposee>& deposees, const QList<Motif>& motifs)
{
    // An empty list writes nothing, so an annex with nothing to keep adds no bytes after the
    // envelopes.
    if (!incertaines.isEmpty()) {
        flux.writeRawData(MAGIE_INCONNUE.constData(), int(MAGIE_INCONNUE.size()));
        flux << qint32(incertaines.size());
        for (const qint32 ligne : incertaines)
            flux << ligne;
    }
    if (!motifs.isEmpty()) {
        flux.writeRawData(MAGIE_MOTIFS.constData(), int(MAGIE_MOTIFS.size()));
        flux << qint32(motifs.size());
        for (const Motif& motif : motifs)
            flux << motif.ligne << motif.code;
    }
    if (!identites.isEmpty()) {
        flux.writeRawData(MAGIE_IDENTITES.constData(), int(MAGIE_IDENTITES.size()));
        flux << qint32(identites.size());
        for (const IdentiteLettre& identite : identites) {
            // Identities go out as raw bytes with no length, and lireIdentites takes exactly
            // IdentiteLettre::TAILLE bytes per entry, so these octets must have that size for the
            // file to read back.
            const QByteArray octets = identite.octets();
            flux.writeRawData(octets.constData(), int(octets.size()));
        }
    }
    if (!deposees.isEmpty()) {
        flux.writeRawData(MAGIE_DEPOSEES.constData(), int(MAGIE_DEPOSEES.size()));
        flux << qint32(deposees.size());
        for (const Deposee& deposee : deposees)
            flux << deposee.ligne << deposee.numero;
    }
}

namespace
{
// Rows must rise strictly: with nombre 3, rows 0 then 2 pass, while 0 then 0 (a duplicate) or 2
// then 1 fail at the second row, as does any row of 3 or more.
bool lireIncertaines(QDataStream& flux, qint32 nombre, QList<qint32>& lignes)
{
    qint32 n = 0;
    flux >> n;
    // Bounded by the count before anything is reserved: a damaged number
    // costs nothing.
    if (flux.status() != QDataStream::Ok || n < 1 || n > nombre)
        return false;
    lignes.reserve(n);
    for (qint32 i = 0; i < n; ++i) {
        qint32 ligne = -1;
        flux >> ligne;
        if (flux.status() != QDataStream::Ok || ligne < 0 || ligne >= nombre
            || (!lignes.isEmpty() && ligne <= lignes.last()))
            return false;
        lignes << ligne;
    }
    return true;
}

bool lireIdentites(QDataStream& flux, qint32 nombre, QList<IdentiteLettre>& identites)
{
    qint32 n = 0;
    flux >> n;
    // One identity per envelope, so the count must equal nombre; a null identity (estNulle) also
    // fails the read.
    if (flux.status() != QDataStream::Ok || n != nombre || n < 1)
        return false;
    identites.reserve(n);
    char octets[IdentiteLettre::TAILLE];
    for (qint32 i = 0; i < n; ++i) {
        if (flux.readRawData(octets, IdentiteLettre::TAILLE) != IdentiteLettre::TAILLE)
            return false;
        const IdentiteLettre identite = IdentiteLettre::depuisOctets(QByteArrayView(octets, IdentiteLettre::TAILLE));
        if (identite.estNulle())
            return false;
        identites << identite;
    }
    return true;
}

// n (1 <= n <= nombre), then n records, each a row (strictly ascending,
// below nombre) followed by what `lireSuite` reads and accepts.
template <typename Enregistrement>
bool lireParLigne(QDataStream& flux, qint32 nombre, QList<Enregistrement>& lus,
                  bool (*lireSuite)(QDataStream&, Enregistrement&))
{
    qint32 n = 0;
    flux >> n;
    if (flux.status() != QDataStream::Ok || n < 1 || n > nombre)
        return false;
    lus.reserve(n);
    for (qint32 i = 0; i < n; ++i) {
        Enregistrement lu;
        flux >> lu.ligne;
        // lireSuite runs before the status test, so a read past the end inside it is still caught
        // by that test.
        if (!lireSuite(flux, lu) || flux.status() != QDataStream::Ok || lu.ligne < 0 || lu.ligne >= nombre
            || (!lus.isEmpty() && lu.ligne <= lus.last().ligne))
            return false;
        lus << lu;
    }
    return true;
}

bool lireNumero(QDataStream& flux, AnnexeMagasin::Deposee& deposee)
{
    flux >> deposee.numero;
    return true;
}

// 0 is the mark's own reason, never written.
bool lireCode(QDataStream& flux, AnnexeMagasin::Motif& motif)
{
    flux >> motif.code;
    // A code of 0 or below fails the read, so no kept Motif ever carries the mark's own reason.
    return motif.code >= 1;
}
} // namespace

qint32 AnnexeMagasin::motifDe(qint32 ligne) const
{
    // The first match wins, and lire keeps rows unique, so there is at most one.
    for (const Motif& motif : motifs)
        if (motif.ligne == ligne)
            return motif.code;
    return 0;
}

std::optional<AnnexeMagasin> AnnexeMagasin::lire(QDataStream& flux, qint32 nombre)
{
    AnnexeMagasin annexe;
    bool incertainesLues = false;
    bool identitesLues = false;
    bool deposeesLues = false;
    bool motifsLus = false;
    while (!flux.atEnd()) {
        // All four tags are eight bytes, the size of MAGIE_INCONNUE, so one buffer serves each of
        // them; a tail shorter than a tag fails.
        QByteArray magie(MAGIE_INCONNUE.size(), '\0');
        if (flux.readRawData(magie.data(), int(magie.size())) != int(magie.size()))
            return std::nullopt;
        // A tag seen a second time falls through to the last branch and fails, as does any unknown
        // tag.
        if (magie == MAGIE_INCONNUE && !incertainesLues) {
            if (!lireIncertaines(flux, nombre, annexe.incertaines))
                return std::nullopt;
            incertainesLues = true;
        } else if (magie == MAGIE_IDENTITES && !identitesLues) {
            if (!lireIdentites(flux, nombre, annexe.identites))
                return std::nullopt;
            identitesLues = true;
        } else if (magie == MAGIE_DEPOSEES && !deposeesLues) {
            if (!lireParLigne(flux, nombre, annexe.deposees, &lireNumero))
                return std::nullopt;
            deposeesLues = true;
        } else if (magie == MAGIE_MOTIFS && !motifsLus) {
            if (!lireParLigne(flux, nombre, annexe.motifs, &lireCode))
                return std::nullopt;
            motifsLus = true;
        } else {
            return std::nullopt;
        }
    }
    // A letter is deposited or of unknown outcome, not both.
    for (const Deposee& deposee : std::as_const(annexe.deposees))
        if (annexe.incertaines.contains(deposee.ligne))
            return std::nullopt;
    // A reason is of a letter of unknown outcome.
    for (const Motif& motif : std::as_const(annexe.motifs))
        if (!annexe.incertaines.contains(motif.ligne))
            return std::nullopt;
    return annexe;
}

bool AnnexeMagasin::ajouterMarqueAuFichierPartage(const QString& chemin, qint32 motif)
{
    // A missing path or a folder is refused here; ExistingOnly on open keeps the file from being
    // created if it vanishes in between.
    if (!QFileInfo(chemin).isFile())
        return false;
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        return false;
    QDataStream flux(&fichier);
    // Row 0 is the file's single envelope; a reason above 0 adds a POURQUOI section for that row,
    // and 0 or below adds none.
    ecrire(flux, {0}, {}, {}, motif > 0 ? QList<Motif>{{0, motif}} : QList<Motif>());
    // The stream status, the flush and the error after close all count, so a failure while the
    // buffer is emptied returns false.
    const bool ecrit = flux.status() == QDataStream::Ok && fichier.flush();
    fichier.close();
    return ecrit && fichier.error() == QFileDevice::NoError;
}
