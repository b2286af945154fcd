#include "model/IdentiteLettre.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
constexpr unsigned char VERSION_NOUVELLE_DATEE = 0x70;
constexpr unsigned char VERSION_DERIVEE_DATEE = 0x80;
constexpr unsigned char VERSION_NOUVELLE = 0x90;
constexpr unsigned char VERSION_PAR_SON_ENTREE = 0xA0;
constexpr unsigned char VERSION_ANTERIEURE = 0xB0;
constexpr unsigned char VERSION_LIGNE = 0xC0;
// In byte 8, after the variant's two bits.
constexpr unsigned char MARQUE_ANTERIEURE = 0x20;

std::atomic<IdentiteLettre::SourceGeneration> g_source{nullptr};

void marquer(std::array<unsigned char, IdentiteLettre::TAILLE>& octets, unsigned char version)
{
    octets[6] = static_cast<unsigned char>((octets[6] & 0x0F) | version);
    // The RFC 4122 variant.
    octets[8] = static_cast<unsigned char>((octets[8] & 0x3F) | 0x80);
}
} // namespace

void IdentiteLettre::fixerSourceGeneration(SourceGeneration source)
{
    g_source.store(source);
}

IdentiteLettre IdentiteLettre::nouvelle()
{
    const SourceGeneration source = g_source.load();
    return nouvelle(source ? source() : 0);
}

IdentiteLettre IdentiteLettre::nouvelle(quint32 generation)
{
    // Drawn once per process (again in a process forked off, and after 2^24
    // letters): one process's letters follow each other in the record's
    // index, so that a login's look-ups of letters made together read few
    // of its pages, and two processes' letters never meet (66 random bits
    // apart: a million program runs leave one chance in a hundred million
    // of two drawing the same).
    constexpr quint64 RANGS = quint64(1) << 24;
    struct Prefixe
    {
        qint64 processus = -1;
        std::array<unsigned char, 9> octets{};
    };
    static QMutex verrou;
    static Prefixe prefixe;
    static quint64 rang = 0;
    std::array<unsigned char, 9> octets;
    quint64 suivant = 0;
    {
        QMutexLocker garde(&verrou);
        const qint64 processus = QCoreApplication::applicationPid();
        if (prefixe.processus != processus || rang >= RANGS) {
            std::array<quint32, 3> hasard{};
            QRandomGenerator::system()->fillRange(hasard.data(), hasard.size());
            std::memcpy(prefixe.octets.data(), hasard.data(), prefixe.octets.size());
            prefixe.processus = processus;
            rang = 0;
        }
        octets = prefixe.octets;
        suivant = rang++;
    }
    IdentiteLettre identite;
    for (int i = 0; i < 4; ++i)
        identite.m_octets[size_t(i)] = static_cast<unsigned char>(generation >> (8 * (3 - i)));
    std::memcpy(identite.m_octets.data() + 4, octets.data(), octets.size());
    for (int i = 0; i < 3; ++i)
        identite.m_octets[size_t(13 + i)] = static_cast<unsigned char>(suivant >> (8 * (2 - i)));
    marquer(identite.m_octets, VERSION_NOUVELLE);
    return identite;
}

IdentiteLettre IdentiteLettre::derivee(QByteArrayView matiere, unsigned char version, bool marque)
{
    const QByteArray condensat = QCryptographicHash::hash(matiere, QCryptographicHash::Sha256);
    IdentiteLettre identite;
    std::memcpy(identite.m_octets.data(), condensat.constData(), TAILLE);
    marquer(identite.m_octets, version);
    if (marque)
        identite.m_octets[8] |= MARQUE_ANTERIEURE;
    else
        identite.m_octets[8] &= static_cast<unsigned char>(~MARQUE_ANTERIEURE);
    return identite;
}

IdentiteLettre IdentiteLettre::deVersionAnterieure(QByteArrayView matiere)
{
    return derivee(matiere, VERSION_ANTERIEURE, false);
}

IdentiteLettre IdentiteLettre::connueParSonEntree(QByteArrayView entree)
{
    return derivee(entree, VERSION_PAR_SON_ENTREE, false);
}

IdentiteLettre IdentiteLettre::deRang(const IdentiteLettre& parent, qint32 rang)
{
    QByteArray matiere = parent.octets();
    matiere.append("rang", 4);
    for (int i = 3; i >= 0; --i)
        matiere.append(char(quint32(rang) >> (8 * i)));
    return derivee(matiere, VERSION_LIGNE, parent.estChercheeParSonContenu());
}

IdentiteLettre IdentiteLettre::disjointe(const IdentiteLettre& partagee, QByteArrayView place)
{
    QByteArray matiere = partagee.octets();
    matiere.append("disjointe", 9);
    matiere.append(place.data(), place.size());
    IdentiteLettre identite = derivee(matiere, VERSION_NOUVELLE, false);
    // Made when the shared one was: a damage of the record since leaves it
    // in doubt as it leaves that one.
    const quint32 generation = partagee.generation();
    for (int i = 0; i < 4; ++i)
        identite.m_octets[size_t(i)] = static_cast<unsigned char>(generation >> (8 * (3 - i)));
    return identite;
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

IdentiteLettre::Nature IdentiteLettre::nature() const
{
    if (estNulle())
        return Nature::Aucune;
    switch (m_octets[6] & 0xF0) {
    case VERSION_NOUVELLE:
        return Nature::Nouvelle;
    case VERSION_NOUVELLE_DATEE:
        return Nature::NouvelleDatee;
    case VERSION_ANTERIEURE:
        return Nature::VersionAnterieure;
    case VERSION_PAR_SON_ENTREE:
        return Nature::ParSonEntree;
    case VERSION_DERIVEE_DATEE:
        // Earlier builds marked the letters of the earlier release; the rest
        // were the rows of a mass sending.
        return (m_octets[8] & MARQUE_ANTERIEURE) != 0 ? Nature::VersionAnterieure : Nature::LigneEnvoiMassif;
    case VERSION_LIGNE:
        return Nature::LigneEnvoiMassif;
    default:
        // Another writer's: known by nothing the record can tell apart, the
        // safest reading.
        return Nature::VersionAnterieure;
    }
}

quint32 IdentiteLettre::generation() const
{
    if (nature() != Nature::Nouvelle)
        return 0;
    quint32 generation = 0;
    for (int i = 0; i < 4; ++i)
        generation = (generation << 8) | m_octets[size_t(i)];
    return generation;
}

bool IdentiteLettre::estChercheeParSonContenu() const
{
    switch (nature()) {
    case Nature::VersionAnterieure:
    case Nature::ParSonEntree:
        return true;
    case Nature::LigneEnvoiMassif:
        return (m_octets[8] & MARQUE_ANTERIEURE) != 0;
    default:
        return false;
    }
}

QByteArray IdentiteLettre::octets() const
{
    return QByteArray(reinterpret_cast<const char*>(m_octets.data()), TAILLE);
}

QString IdentiteLettre::texte() const
{
    return QUuid::fromRfc4122(QByteArrayView(m_octets.data(), TAILLE)).toString(QUuid::WithoutBraces);
}
