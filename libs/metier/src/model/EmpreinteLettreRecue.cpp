/*
 * Builds a SHA-256 digest that tells apart two received letters sharing one number. It packs a
 * fixed set of fields into a QDataStream of pinned version: a form label, the numbers, the nature
 * and service level, each file's name and size, and two proofs in DER form. Then it hashes that
 * buffer.
 */
#include "model/EmpreinteLettreRecue.h"

#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/Preuve.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>

#include <openssl/pkcs7.h>

namespace
{
// DER bytes of the first proof of this type. They are empty when the envelope has no such proof,
// the proof holds no PKCS7, or the encoding fails.
QByteArray octetsPreuve(const Enveloppe& enveloppe, int type)
{
    const Preuve* preuve = enveloppe.trouverPreuve(type);
    PKCS7* pkcs7 = preuve != nullptr ? preuve->getPkcs7() : nullptr;
    if (pkcs7 == nullptr)
        return {};
    unsigned char* der = nullptr;
    // i2d_PKCS7 allocates `der` itself when handed a null pointer, so it is released with
    // OPENSSL_free once copied.
    const int taille = i2d_PKCS7(pkcs7, &der);
    if (taille <= 0 || der == nullptr)
        return {};
    const QByteArray octets(reinterpret_cast<const char*>(der), taille);
    OPENSSL_free(der);
    return octets;
}
} // namespace

QByteArray EmpreinteLettreRecue::calculer(const Enveloppe& enveloppe)
{
    QByteArray donnees;
    {
        QDataStream flux(&donnees, QIODevice::WriteOnly);
        // Pinning the stream version keeps the packed bytes, and so the digest, the same whatever
        // Qt version runs the code.
        flux.setVersion(QDataStream::Qt_6_0);
        // The form's own version: a later one is another digest.
        flux << QByteArrayLiteral("lettre recue 1") << qint64(enveloppe.getNumero())
             << qint64(enveloppe.getNumeroParent()) << qint32(enveloppe.getNature())
             << qint32(enveloppe.getNiveauService());
        const Document* document = enveloppe.getDocument();
        QList<const Fichier*> fichiers;
        if (document != nullptr) {
            fichiers << document->getCourrier();
            if (document->getPiecesJointes() != nullptr)
                for (const Fichier* piece : *document->getPiecesJointes())
                    fichiers << piece;
        }
        // The count goes first, so the files can never run into the proofs. A null file still
        // takes its place, as an empty name with size -1.
        flux << qint32(fichiers.size());
        for (const Fichier* fichier : std::as_const(fichiers)) {
            if (fichier == nullptr)
                flux << QString() << qint64(-1);
            else
                flux << fichier->getNom() << qint64(fichier->getTaille());
        }
        // A missing proof goes in as an empty byte array, so the digest exists even before any
        // proof is added.
        flux << octetsPreuve(enveloppe, Preuve::ORIGINE) << octetsPreuve(enveloppe, Preuve::DEPOT);
    }
    return QCryptographicHash::hash(donnees, QCryptographicHash::Sha256);
}
