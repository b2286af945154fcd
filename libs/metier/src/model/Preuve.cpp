/*
 * Wraps one proof: a kind index, an owned PKCS#7 pointer and a date read from it when built. The
 * kind selects its label in a single table and also the OpenSSL extraction used for its imprint;
 * indices outside the table are refused by typeToString and mapped to a fallback key by typeToCle.
 * The stream operators write and read the kind as a 32-bit integer, then the date, then the
 * PKCS#7, in that order.
 */
#include "model/Preuve.h"

#include "model/FluxQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"

#include <QDataStream>

#include <array>

namespace
{
const QString TITRE_LECTURE = QStringLiteral("Erreur de désérialisation : Preuve operator >> ");
const QString TITRE_ECRITURE =
    QStringLiteral("Erreur de sérialisation : Preuve operator << - memoire systeme insuffisante");

struct Libelles
{
    const char* cle;
    const char* texte;
};

// Indexed by TypePreuve.
const std::array<Libelles, 12> LIBELLES{{
    {"ORIGINE", "Preuve d'origine"},
    {"DEPOT", "Preuve de depot"},
    {"NOTIFICATION", "Preuve de notification"},
    {"RECEPTION_DESTINATAIRE", "Preuve de signature de l'AR par le destinataire"},
    {"RECEPTION_SERVEUR", "Preuve de reception côté serveur"},
    {"SOUMISSION", "Preuve de soumission"},
    {"FICHIER", "Preuve de fichier"},
    {"REFUS_AR", "Preuve de refus"},
    {"CACHET_DEPOT", "Preuve de scellement du depot"},
    {"CACHET_RECEPTION_SERVEUR", "Preuve de scellement de reception"},
    {"CACHET_REFUS_AR", "Preuve de scellement de refus"},
    {"CACHET_NON_RELEVE", "Preuve de scellement de non releve"},
}};

// Guards every table lookup: 0 to 11 pass, while 12 or -1 do not.
bool typeConnu(int type)
{
    return type >= 0 && type < static_cast<int>(LIBELLES.size());
}
} // namespace

Preuve::Preuve(int type, PKCS7* pkcs7) : m_type(type), m_pkcs7(pkcs7)
{
    // If the extraction throws, the constructor never completes, so the destructor will not run
    // and the PKCS#7 would otherwise leak.
    try {
        m_date = OpenSSLFactory::extraireTempsLocal(pkcs7);
    } catch (...) {
        // Handed over either way: the caller never frees what it gave.
        PKCS7_free(pkcs7);
        throw;
    }
}

// m_type keeps its default -1, so until a stream fills this object typeToCle gives "INCONNU" and
// toString throws.
Preuve::Preuve() : m_pkcs7(PKCS7_new())
{}

Preuve::~Preuve()
{
    PKCS7_free(m_pkcs7);
}

QString Preuve::typeToString(int type)
{
    if (!typeConnu(type)) {
        const QStringList parametres{QStringLiteral("Preuve::typeToString - type de preuve inconnu "),
                                     QString::number(type)};
        // The exception is thrown as a pointer to a heap object, so handlers catch a pointer and
        // own it.
        throw new ExceptionsQuorvane(101, &parametres);
    }
    return QString::fromUtf8(LIBELLES[type].texte);
}

QString Preuve::typeToCle(int type)
{
    if (!typeConnu(type))
        return QStringLiteral("INCONNU");
    return QString::fromUtf8(LIBELLES[type].cle);
}

QString Preuve::getEmpreinte() const
{
    switch (m_type) {
    case ORIGINE:
    case RECEPTION_DESTINATAIRE:
        // Raw bytes become uppercase hexadecimal: bytes 0xAB, 0x01 give "AB01".
        return QString::fromLatin1(OpenSSLFactory::extrairePKCS7Data(m_pkcs7).toHex().toUpper());
    case CACHET_DEPOT:
    case CACHET_RECEPTION_SERVEUR:
    case CACHET_REFUS_AR:
    case CACHET_NON_RELEVE:
        return QString::fromUtf8(OpenSSLFactory::extrairePKCS7Data(m_pkcs7));
    case DEPOT:
    case NOTIFICATION:
    case RECEPTION_SERVEUR:
    case SOUMISSION:
    case FICHIER:
    case REFUS_AR:
        return QString::fromLatin1(OpenSSLFactory::extraireEmpreinteDonnees(m_pkcs7).toHex().toUpper());
    default:
        return QString();
    }
}

QString Preuve::toString() const
{
    const QString empreinte = getEmpreinte();
    const QString date = m_date.toString(Qt::TextDate);
    const QString type = typeToString(m_type);
    return QStringLiteral("Type de preuve:\t") + type + QStringLiteral("\n") + QStringLiteral("Date de signature :\t") +
           date + QStringLiteral("\n") + QStringLiteral("Empreinte:\t") + empreinte + QStringLiteral("\n");
}

QDataStream& operator<<(QDataStream& flux, const Preuve& preuve)
{
    FluxQuorvane::fixerVersion(flux);
    return FluxQuorvane::ecrire(flux, TITRE_ECRITURE,
                                [&] { flux << static_cast<qint32>(preuve.m_type) << preuve.m_date << preuve.m_pkcs7; });
}

QDataStream& operator>>(QDataStream& flux, Preuve& preuve)
{
    FluxQuorvane::fixerVersion(flux);
    qint32 type = 0;
    // The kind goes through a qint32 so that exactly the 4 bytes written by operator<< are read
    // back.
    flux >> type >> preuve.m_date >> preuve.m_pkcs7;
    preuve.m_type = type;
    // The check comes after the fields have been assigned, so whatever it does, the proof already
    // holds what was read.
    FluxQuorvane::verifierLecture(flux, TITRE_LECTURE);
    return flux;
}
