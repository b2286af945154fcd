/*
 * Reads and rebuilds the deposit journal of an earlier release and derives the keys by which that
 * journal knew a letter. A write-only QIODevice feeds a SHA-256 context, so a QDataStream can
 * digest a letter's fields without building them in memory. `prefixe` digests only the shared
 * header, and `cle` digests the header plus the rest of the letter. `enregistrement` and `lire`
 * write and check the 64-byte records that pair such a key with a state.
 */
#include "exchange/JournalDepots.h"

#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/FluxQuorvane.h"
#include "model/IdentiteLettre.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QtEndian>

#include <openssl/evp.h>

#include <cstring>
#include <memory>

const QString JournalDepots::NOM = QStringLiteral("depots.journal");

namespace
{
const QByteArray MAGIE = QByteArrayLiteral("QVJD");
constexpr quint8 VERSION = 1;
// Options the sending itself adds to a letter (the account's overdraft
// right): the letter is the same before and after.
constexpr int OPTIONS_DU_DEPOT = 0x1;

// Digests what is written to it.
class PuitsEmpreinte : public QIODevice
{
public:
    // An allocation or init failure throws at construction, so every later update and final call
    // works on a ready context.
    PuitsEmpreinte() : m_contexte(EVP_MD_CTX_new(), EVP_MD_CTX_free)
    {
        if (!m_contexte || EVP_DigestInit_ex(m_contexte.get(), EVP_sha256(), nullptr) != 1)
            throw new ExceptionsQuorvane(CodeErreur::CRITIQUE, QStringList{QStringLiteral("JournalDepots - SHA-256")});
        open(QIODevice::WriteOnly);
    }
    // Sequential because there is nothing to seek: bytes only flow into the digest.
    bool isSequential() const override { return true; }
    QByteArray empreinte()
    {
        QByteArray resultat(EVP_MAX_MD_SIZE, '\0');
        unsigned int taille = 0;
        // Finalizes the context; the buffer is then cut from EVP_MAX_MD_SIZE to the digest's real
        // length, 32 for SHA-256.
        EVP_DigestFinal_ex(m_contexte.get(), reinterpret_cast<unsigned char*>(resultat.data()), &taille);
        resultat.resize(int(taille));
        return resultat;
    }

protected:
    // Write-only: any read fails.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* donnees, qint64 taille) override
    {
        // Reporting -1 on a failed update makes the writing stream's status fail, which `cle`
        // checks.
        return EVP_DigestUpdate(m_contexte.get(), donnees, size_t(taille)) == 1 ? taille : -1;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_contexte;
};

QByteArray sha256(const QByteArray& octets)
{
    PuitsEmpreinte puits;
    puits.write(octets);
    return puits.empreinte();
}

// What the pre-key and the key share: nothing that a sending, a store or the
// shared folder changes (the sender's account number, the proofs, the
// operator's number, the states, the options the sending adds).
void ecrireEntete(QDataStream& flux, const Enveloppe& enveloppe)
{
    // The same header opens both the pre-key and the key, so both start from identical bytes.
    flux << qint32(enveloppe.getNature()) << qint32(enveloppe.getNiveauService())
         << *enveloppe.getDestinataireOriginal();
    const Document* document = enveloppe.getDocument();
    qint64 tailles = 0;
    qint32 nombre = 0;
    // A missing or detached document counts as no files, giving 0 and 0.
    if (document && !document->estDetache()) {
        if (const Fichier* courrier = document->getCourrier()) {
            tailles += courrier->getTaille();
            ++nombre;
        }
        for (const Fichier* piece : *document->getPiecesJointes()) {
            // A null attachment still counts in `nombre` but adds no size. For example, a
            // 1000-byte letter with attachments of 200 bytes and null gives nombre 3, tailles
            // 1200.
            tailles += piece ? piece->getTaille() : 0;
            ++nombre;
        }
    }
    flux << nombre << tailles;
}

quint64 prefixeDe(const QByteArray& empreinteEntete)
{
    // Takes the digest's first 8 bytes as a big-endian integer; the 32-byte SHA-256 always has
    // them.
    return qFromBigEndian<quint64>(empreinteEntete.constData());
}
} // namespace

quint64 JournalDepots::prefixe(const Enveloppe& enveloppe)
{
    PuitsEmpreinte puits;
    QDataStream flux(&puits);
    FluxQuorvane::fixerVersion(flux);
    ecrireEntete(flux, enveloppe);
    return prefixeDe(puits.empreinte());
}

IdentiteLettre JournalDepots::identite(const QString& magasin, qint64 place, const Enveloppe& enveloppe)
{
    QByteArray matiere = magasin.toUtf8();
    // NUL separators keep the parts apart, so "ab" with place 12 and "ab1" with place 2 give
    // different bytes.
    matiere.append('\0').append(QByteArray::number(place)).append('\0');
    matiere.append(QByteArray::number(prefixe(enveloppe)));
    return IdentiteLettre::deVersionAnterieure(matiere);
}

JournalDepots::Cle JournalDepots::cle(const Enveloppe& enveloppe)
{
    Cle cle;
    cle.prefixe = prefixe(enveloppe);
    PuitsEmpreinte puits;
    QDataStream flux(&puits);
    FluxQuorvane::fixerVersion(flux);
    ecrireEntete(flux, enveloppe);
    // The sending's own bit is masked off so a letter keeps its key once sent. For example,
    // options 0x5 become 0x4.
    const int options = (enveloppe.getOptions() | enveloppe.getDestinataireEnrichi()->getOptions()) & ~OPTIONS_DU_DEPOT;
    flux << qint64(enveloppe.getNumeroParent()) << qint32(options) << qint32(enveloppe.getDelaiPapier())
         << *enveloppe.getInfosCourrierHybride();
    // Only the two T-letter natures carry a deadline and a return service level.
    if (enveloppe.getNature() == Enveloppe::LETTRE_T_ALLER || enveloppe.getNature() == Enveloppe::LETTRE_T_RETOUR)
        flux << *enveloppe.getDateLimite() << qint32(enveloppe.getNiveauServiceRetour());
    // The files' names, sizes and bytes and the metadata, in the letter's own
    // stream form.
    flux << *enveloppe.getDocument();
    // Checked before finalizing, so an unreadable file never yields a key.
    if (flux.status() != QDataStream::Ok)
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_LIRE,
                                     QStringList{QStringLiteral("JournalDepots::cle"), QStringLiteral("lettre illisible")});
    cle.empreinte = puits.empreinte();
    return cle;
}

QByteArray JournalDepots::enregistrement(const Cle& cle, Etat etat, qint64 numero)
{
    // Zero-filled, so bytes 6–7 and 56–59 stay zero, and a digest shorter than 32 bytes leaves
    // zeros after it.
    QByteArray octets(TAILLE_ENREGISTREMENT, '\0');
    char* p = octets.data();
    std::memcpy(p, MAGIE.constData(), 4);
    p[4] = char(VERSION);
    p[5] = char(etat);
    qToBigEndian<quint64>(cle.prefixe, p + 8);
    std::memcpy(p + 16, cle.empreinte.constData(), size_t(qMin<qsizetype>(32, cle.empreinte.size())));
    qToBigEndian<qint64>(numero, p + 48);
    // The checksum is taken last, over bytes 0–59 as already filled in.
    const QByteArray controle = sha256(octets.left(60));
    std::memcpy(p + 60, controle.constData(), 4);
    return octets;
}

JournalDepots::Lecture JournalDepots::lire(const QString& chemin)
{
    Lecture lecture;
    QFile fichier(chemin);
    // An unopenable or unreadable file returns `lisible` false with no records.
    if (!fichier.open(QIODevice::ReadOnly))
        return lecture;
    const QByteArray tout = fichier.readAll();
    if (fichier.error() != QFileDevice::NoError)
        return lecture;
    lecture.lisible = true;
    // Trailing bytes short of a record mark damage. For example, 130 bytes give two records and 2
    // bytes left over.
    lecture.endommage = tout.size() % TAILLE_ENREGISTREMENT != 0;
    for (qsizetype position = 0; position + TAILLE_ENREGISTREMENT <= tout.size(); position += TAILLE_ENREGISTREMENT) {
        const char* p = tout.constData() + position;
        const quint8 etat = quint8(p[5]);
        // A record failing any check is skipped, but reading goes on with the next one.
        if (std::memcmp(p, MAGIE.constData(), 4) != 0 || quint8(p[4]) != VERSION || etat < REMIS || etat > RETIRE
            || sha256(QByteArray(p, 60)).left(4) != QByteArray(p + 60, 4)) {
            lecture.endommage = true;
            continue;
        }
        Enregistrement enregistrement;
        enregistrement.prefixe = qFromBigEndian<quint64>(p + 8);
        enregistrement.empreinte = QByteArray(p + 16, 32);
        enregistrement.etat = Etat(etat);
        enregistrement.numero = qFromBigEndian<qint64>(p + 48);
        lecture.enregistrements.append(enregistrement);
    }
    return lecture;
}
