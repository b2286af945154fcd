#include "model/IdentiteLettre.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <cstring>

namespace
{
constexpr unsigned char VERSION_NOUVELLE = 0x70;
constexpr unsigned char VERSION_DERIVEE = 0x80;
// In byte 8, after the variant's two bits.
constexpr unsigned char MARQUE_ANCIENNE = 0x20;

void ecrireInstant(std::array<unsigned char, IdentiteLettre::TAILLE>& octets, qint64 instantMs)
{
    const quint64 instant = quint64(qMax<qint64>(0, instantMs)) & 0xFFFFFFFFFFFFull;
    for (int i = 0; i < 6; ++i)
        octets[size_t(i)] = static_cast<unsigned char>(instant >> (8 * (5 - i)));
}

void marquer(std::array<unsigned char, IdentiteLettre::TAILLE>& octets, unsigned char version)
{
    octets[6] = static_cast<unsigned char>((octets[6] & 0x0F) | version);
    // The RFC 4122 variant.
    octets[8] = static_cast<unsigned char>((octets[8] & 0x3F) | 0x80);
}
} // namespace

IdentiteLettre IdentiteLettre::nouvelle()
{
    IdentiteLettre identite;
    std::array<quint32, TAILLE / sizeof(quint32)> hasard{};
    QRandomGenerator::system()->fillRange(hasard.data(), hasard.size());
    static_assert(sizeof(hasard) == TAILLE);
    std::memcpy(identite.m_octets.data(), hasard.data(), TAILLE);
    ecrireInstant(identite.m_octets, QDateTime::currentMSecsSinceEpoch());
    marquer(identite.m_octets, VERSION_NOUVELLE);
    return identite;
}

IdentiteLettre IdentiteLettre::derivee(QByteArrayView matiere, qint64 instantMs)
{
    const QByteArray condensat = QCryptographicHash::hash(matiere, QCryptographicHash::Sha256);
    IdentiteLettre identite;
    std::memcpy(identite.m_octets.data(), condensat.constData(), TAILLE);
    ecrireInstant(identite.m_octets, instantMs);
    marquer(identite.m_octets, VERSION_DERIVEE);
    identite.m_octets[8] &= static_cast<unsigned char>(~MARQUE_ANCIENNE);
    return identite;
}

IdentiteLettre IdentiteLettre::ancienne(QByteArrayView matiere, qint64 instantMs)
{
    IdentiteLettre identite = derivee(matiere, instantMs);
    identite.m_octets[8] |= MARQUE_ANCIENNE;
    return identite;
}

IdentiteLettre IdentiteLettre::deRang(const IdentiteLettre& parent, qint32 rang)
{
    QByteArray matiere = parent.octets();
    matiere.append("rang", 4);
    for (int i = 3; i >= 0; --i)
        matiere.append(char(quint32(rang) >> (8 * i)));
    return parent.estAncienne() ? ancienne(matiere) : derivee(matiere);
}

IdentiteLettre IdentiteLettre::depuisOctets(QByteArrayView octets)
{
    IdentiteLettre identite;
    if (octets.size() == TAILLE)
        std::memcpy(identite.m_octets.data(), octets.data(), TAILLE);
    return identite;
}

bool IdentiteLettre::estNulle() const
{
    return std::all_of(m_octets.cbegin(), m_octets.cend(), [](unsigned char octet) { return octet == 0; });
}

bool IdentiteLettre::estNouvelle() const
{
    return (m_octets[6] & 0xF0) == VERSION_NOUVELLE;
}

bool IdentiteLettre::estAncienne() const
{
    return (m_octets[6] & 0xF0) == VERSION_DERIVEE && (m_octets[8] & MARQUE_ANCIENNE) != 0;
}

qint64 IdentiteLettre::instantMs() const
{
    if (estNulle())
        return 0;
    quint64 instant = 0;
    for (int i = 0; i < 6; ++i)
        instant = (instant << 8) | m_octets[size_t(i)];
    return qint64(instant);
}

QByteArray IdentiteLettre::octets() const
{
    return QByteArray(reinterpret_cast<const char*>(m_octets.data()), TAILLE);
}

QString IdentiteLettre::texte() const
{
    return QUuid::fromRfc4122(QByteArrayView(m_octets.data(), TAILLE)).toString(QUuid::WithoutBraces);
}
