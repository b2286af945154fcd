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
// 16 bytes in the layout of a UUID (the variant's two bits, 10, lead byte 8);
// the high nibble of byte 6, a UUID's version, says what the letter is known
// by (nature()):
//   - 0x9, made new (a composition, a generation, a mass sending): bytes 0-3
//     the generation of the user's record of the deposits in force when it
//     was made (big-endian; see RegistreDepots, where a damage starts a new
//     generation), bytes 4-12 drawn at random once per process (and again
//     every 2^24 letters), bytes 13-15 the count of letters made since. No
//     clock: a letter made after a
//     damage is told from one made before by the record's own count,
//     whatever the wall clock said then or says now.
//   - 0x7, made new by earlier builds of this release, bytes 0-5 the time
//     they were made: their generation is unknown, taken as before every
//     damage.
//   - 0xB, a letter of a store, shared preparation or mass sending of the
//     earlier release, which held no identity: derived from what the file's
//     bytes give (never its time or name), the same in every program that
//     reads it. 0x8 with bit 0x20 of byte 8 set is the same, as earlier
//     builds derived it (the stores saved since keep it).
//   - 0xA, the letter the automation sends itself, known by its input (its
//     content), so that the same input given again is the same letter.
//   - 0xC, row `rang` of a mass sending: derived from the sending's identity
//     and the rank, the same at every resumption; bit 0x20 of byte 8 set
//     when the sending is of the earlier release.
//   - 0x9 too, a letter of a store that gave its identity to other letters
//     as well (a damaged or hand-edited store; no program writes one): its
//     own, derived from the shared one and its place in that store, so that
//     every program reading the same store gives it the same (disjointe).
//     Bytes 0-3 are the shared one's generation (0, before every damage,
//     when it had none), the rest drawn from the digest.
// The letters of the earlier release, the automation's, and the rows of an
// earlier release's sending are also looked for by their content among the
// records of that release's journal (chercheeParSonContenu).
class IdentiteLettre
{
public:
    static constexpr int TAILLE = 16;

    enum class Nature {
        // A letter read from a store before its identity is given.
        Aucune,
        Nouvelle,
        // Made new by earlier builds: a time, no generation.
        NouvelleDatee,
        VersionAnterieure,
        ParSonEntree,
        LigneEnvoiMassif,
    };

    // What a letter made now carries: the generation of the user's record
    // in force (0 when no source is set: a program without a session).
    using SourceGeneration = quint32 (*)();
    static void fixerSourceGeneration(SourceGeneration source);

    // None: a letter read from a store before its identity is given.
    IdentiteLettre() = default;

    static IdentiteLettre nouvelle();
    static IdentiteLettre nouvelle(quint32 generation);
    // A letter of the earlier release, from what its store's bytes give.
    static IdentiteLettre deVersionAnterieure(QByteArrayView matiere);
    // The automation's letter, from its input.
    static IdentiteLettre connueParSonEntree(QByteArrayView entree);
    // The identity of row `rang` of what `parent` identifies (a mass sending).
    static IdentiteLettre deRang(const IdentiteLettre& parent, qint32 rang);
    // The identity of its own of the letter at `place` (its row, as bytes)
    // among the letters of a store that all hold `partagee`.
    static IdentiteLettre disjointe(const IdentiteLettre& partagee, QByteArrayView place);
    // From its 16 bytes; none when there are not 16.
    static IdentiteLettre depuisOctets(QByteArrayView octets);

    bool estNulle() const;
    Nature nature() const;
    // The generation it was made in (Nouvelle); 0 otherwise.
    quint32 generation() const;
    // Also looked for by its content among the earlier release's records.
    bool estChercheeParSonContenu() const;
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
    static IdentiteLettre derivee(QByteArrayView matiere, unsigned char version, bool marque);

    std::array<unsigned char, TAILLE> m_octets{};
};
