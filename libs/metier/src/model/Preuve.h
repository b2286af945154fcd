#pragma once

#include <QDateTime>
#include <QString>

#include <openssl/pkcs7.h>

class QDataStream;

// One piece of evidence attached to an envelope: a PKCS#7 signature or an
// RFC 3161 time-stamp token of a given kind, with its signing date.
//
// Later proofs sign the stream form of earlier ones (deposit and server
// reception proofs), so the bytes written here must never drift.
class Preuve
{
public:
    enum TypePreuve {
        ORIGINE = 0,
        DEPOT = 1,
        NOTIFICATION = 2,
        RECEPTION_DESTINATAIRE = 3,
        RECEPTION_SERVEUR = 4,
        SOUMISSION = 5,
        FICHIER = 6,
        REFUS_AR = 7,
        CACHET_DEPOT = 8,
        CACHET_RECEPTION_SERVEUR = 9,
        CACHET_REFUS_AR = 10,
        CACHET_NON_RELEVE = 11
    };

    // Takes ownership of `pkcs7`, also when it throws because no date can be
    // read from it; the date is its time-stamp generation time, or else its
    // signing time, in local time.
    Preuve(int type, PKCS7* pkcs7);
    // Null date and an empty PKCS#7, to be filled by a stream.
    Preuve();
    virtual ~Preuve();

    Preuve(const Preuve&) = delete;
    Preuve& operator=(const Preuve&) = delete;

    int getType() const { return m_type; }
    const QDateTime& getDate() const { return m_date; }
    PKCS7* getPkcs7() const { return m_pkcs7; }

    // The imprint shown in dumps: hexadecimal of the signed digest (0, 3), the
    // sealed text itself (8 to 11), hexadecimal of the token's message imprint
    // (1, 2, 4 to 7), "" for an unknown type.
    QString getEmpreinte() const;
    // Throws 101 for a type outside 0 to 11, like typeToString.
    QString toString() const;

    // Throws 101 for a type outside 0 to 11.
    static QString typeToString(int type);
    // "INCONNU" for a type outside 0 to 11.
    static QString typeToCle(int type);

    friend QDataStream& operator<<(QDataStream& flux, const Preuve& preuve);
    friend QDataStream& operator>>(QDataStream& flux, Preuve& preuve);

private:
    int m_type = -1;
    QDateTime m_date;
    PKCS7* m_pkcs7;
};

// Both set the stream's version to 12 themselves, so a proof has the same bytes
// alone and inside an envelope.
QDataStream& operator<<(QDataStream& flux, const Preuve& preuve);
QDataStream& operator>>(QDataStream& flux, Preuve& preuve);
