#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

#include <array>

// What a letter is known by from the moment it is made to its deposit, in
// every store, list and program: never its content, so that two letters
// alike (a reminder, two copies on purpose, a recipient twice in a merge)
// are two letters, and a letter changed ("Modifier") is still the one the
// operator may already hold.
//
// 16 bytes in the layout of a UUID:
//   - made new (a composition, a generation, a mass sending): version 7, the
//     first 48 bits the creation time in milliseconds since the epoch, the
//     rest random;
//   - derived (a letter of a store written before letters had one, a row of
//     a mass sending, the automation's letter known by its input): version 8,
//     the rest from the SHA-256 of what it is derived from; the first 48 bits
//     keep a time when there is one to keep (a letter of an earlier release's
//     store or mass sending), else 0 (a row of a mass sending: its progress
//     is kept by the sending itself). The bit 0x20 of byte 8, the first after
//     the variant, is set for a letter an earlier release may have deposited
//     (ancienne), clear for any other.
// The time tells whether a letter was made before a given moment (see
// RegistreDepots: a record found damaged).
class IdentiteLettre
{
public:
    static constexpr int TAILLE = 16;

    // None: a letter read from a store before its identity is given.
    IdentiteLettre() = default;

    static IdentiteLettre nouvelle();
    static IdentiteLettre derivee(QByteArrayView matiere, qint64 instantMs = 0);
    // Derived, for a letter the earlier release (which knew letters by their
    // content) may have deposited: one of its stores or mass sendings, or the
    // automation's letter known by its input. Such a letter is also looked for
    // by its content among that release's records.
    static IdentiteLettre ancienne(QByteArrayView matiere, qint64 instantMs = 0);
    // The identity of row `rang` of what `parent` identifies (a mass sending):
    // the same for every resumption, without a time, of an earlier release
    // when the parent is.
    static IdentiteLettre deRang(const IdentiteLettre& parent, qint32 rang);
    // From its 16 bytes; none when there are not 16.
    static IdentiteLettre depuisOctets(QByteArrayView octets);

    bool estNulle() const;
    // Made by nouvelle(): not derived from anything.
    bool estNouvelle() const;
    // Made by ancienne(), or a row of what it identifies.
    bool estAncienne() const;
    // The creation time in milliseconds since the epoch; 0 when unknown.
    qint64 instantMs() const;
    QByteArray octets() const;
    // The usual UUID text, for traces.
    QString texte() const;

    friend bool operator==(const IdentiteLettre& a, const IdentiteLettre& b) { return a.m_octets == b.m_octets; }
    friend bool operator!=(const IdentiteLettre& a, const IdentiteLettre& b) { return !(a == b); }
    friend size_t qHash(const IdentiteLettre& identite, size_t graine = 0)
    {
        return qHashBits(identite.m_octets.data(), identite.m_octets.size(), graine);
    }

private:
    std::array<unsigned char, TAILLE> m_octets{};
};
