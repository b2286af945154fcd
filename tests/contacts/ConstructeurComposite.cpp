/*
 * Builds a compound file image in two passes inside construire: it first counts the mini and big
 * sectors the streams need and grows the FAT until it can map every sector, then it allocates
 * contiguous chains and writes the header, DIFAT, FAT, mini FAT, directory and stream bytes into
 * one zero-filled buffer. Entries must be added before construire runs. The position helpers,
 * premierSecteur and numeroEntree read m_premierMiniFat, m_premierRepertoire and each entry's
 * premier, which only construire sets, so their answers only hold after it.
 */
#include "ConstructeurComposite.h"

#include <QtEndian>

#include <vector>

namespace
{
constexpr int kSecteur = 512;
constexpr int kMini = 64;
// A stream strictly smaller than kCoupure goes to the mini stream, so a 4096-byte stream already
// takes big sectors; the same value is written into the header at offset 56.
constexpr int kCoupure = 4096;

// Ceiling division: plafond(1000, 512) = 2, plafond(512, 512) = 1, and plafond(0, b) = 0, so empty
// counts take no sectors.
int plafond(qint64 a, qint64 b) { return int((a + b - 1) / b); }

// Nothing checks bounds here: the caller must keep position + 4 inside octets, which construire
// ensures by sizing the buffer first.
void ecrire32(QByteArray& octets, qint64 position, qint32 valeur)
{
    qToLittleEndian<qint32>(valeur, octets.data() + position);
}

void ecrire16(QByteArray& octets, qint64 position, quint16 valeur)
{
    qToLittleEndian<quint16>(valeur, octets.data() + position);
}
} // namespace

void ConstructeurComposite::ajouterFlux(const QString& nom, const QByteArray& octets)
{
    // premier stays -2 until construire assigns the stream's first sector.
    m_entrees.append({nom, octets, false, -2});
}

void ConstructeurComposite::ajouterEntreeLibre()
{
    m_entrees.append({QString(), QByteArray(), true, -2});
}

// With duplicate names, the first used entry wins; free slots are skipped, and an unknown name
// gives -1.
qint32 ConstructeurComposite::premierSecteur(const QString& nom) const
{
    for (const Entree& e : m_entrees)
        if (!e.libre && e.nom == nom)
            return e.premier;
    return -1;
}

// Directory slot 0 is the root, so entry i is numbered i + 1, and free slots still count: adding
// flux A, a free slot and flux B gives B the number 3.
int ConstructeurComposite::numeroEntree(const QString& nom) const
{
    for (int i = 0; i < m_entrees.size(); ++i)
        if (!m_entrees[i].libre && m_entrees[i].nom == nom)
            return i + 1;
    return -1;
}

qint64 ConstructeurComposite::positionEntreeMiniFat(qint32 miniSecteur) const
{
    // The mini FAT sectors follow one another in this layout.
    return 512 * (qint64(m_premierMiniFat) + 1) + 4 * qint64(miniSecteur);
}

qint64 ConstructeurComposite::positionEntreeRepertoire(int numero) const
{
    const int parSecteur = kSecteur / 128;
    // Four 128-byte entries fit in a sector. With the directory starting at sector 3, entry 5 is
    // slot 1 of sector 4, at 512 * 5 + 128 = 2688.
    return 512 * (qint64(m_premierRepertoire + numero / parSecteur) + 1) + 128 * (numero % parSecteur);
}

QByteArray ConstructeurComposite::construire()
{
    int miniSecteurs = 0;
    int grandsSecteurs = 0;
    for (const Entree& e : m_entrees) {
        // Free and empty entries take no sectors. As examples, a 100-byte stream needs 2 mini
        // sectors and a 5000-byte stream needs 10 big ones.
        if (e.libre || e.octets.isEmpty())
            continue;
        if (e.octets.size() < kCoupure)
            miniSecteurs += plafond(e.octets.size(), kMini);
        else
            grandsSecteurs += plafond(e.octets.size(), kSecteur);
    }
    // The mini FAT holds 128 entries per sector. The directory needs one extra slot for the root,
    // so 3 entries need 4 slots (1 sector) while 4 entries need 5 (2 sectors). The mini stream
    // itself lives in big sectors, at 8 mini sectors per sector.
    const int secteursMiniFat = plafond(miniSecteurs, kSecteur / 4);
    const int secteursRepertoire = plafond(m_entrees.size() + 1, kSecteur / 128);
    const int secteursMiniFlux = plafond(qint64(miniSecteurs) * kMini, kSecteur);
    const int donnees = secteursMiniFat + secteursRepertoire + secteursMiniFlux + grandsSecteurs;

    int fat = 1;
    int difat = 0;
    // The loop finds the smallest FAT whose 128 entries per sector map the data plus the FAT and
    // DIFAT sectors themselves. DIFAT sectors only appear past the 109 FAT numbers the header
    // holds, at 127 each. With donnees = 200, fat = 1 fails (128 < 201) and fat = 2 passes (256 >=
    // 202).
    for (;;) {
        difat = fat > 109 ? plafond(fat - 109, kSecteur / 4 - 1) : 0;
        if (qint64(fat) * (kSecteur / 4) >= donnees + fat + difat)
            break;
        ++fat;
    }
    m_secteursFat = fat;
    m_secteursDifat = difat;
    const int total = fat + difat + donnees;
    // The table covers whole FAT sectors, with unused entries at -1. FAT sectors take numbers 0 to
    // fat - 1 and are marked -3, and the DIFAT sectors right after them are marked -4.
    std::vector<qint32> table(size_t(fat) * (kSecteur / 4), -1);
    for (int s = 0; s < fat; ++s)
        table[size_t(s)] = -3;
    for (int s = fat; s < fat + difat; ++s)
        table[size_t(s)] = -4;
    int prochain = fat + difat;
    // Takes the next longueur sectors, links each one to the following sector and ends the chain
    // with -2. A length of 0 returns -2 and leaves prochain unchanged. The calls keep the order
    // mini FAT, directory, mini stream.
    const auto chaineContigue = [&](int longueur) {
        const int premier = prochain;
        for (int i = 0; i < longueur; ++i)
            table[size_t(premier + i)] = i + 1 < longueur ? premier + i + 1 : -2;
        prochain += longueur;
        return longueur > 0 ? premier : -2;
    };
    m_premierMiniFat = chaineContigue(secteursMiniFat);
    m_premierRepertoire = chaineContigue(secteursRepertoire);
    const qint32 premierMiniFlux = chaineContigue(secteursMiniFlux);

    // The buffer holds one sector more than total because the header occupies the first 512 bytes;
    // every byte that is never written stays zero.
    QByteArray fichier(qint64(total + 1) * kSecteur, '\0');
    std::vector<qint32> miniFat(static_cast<size_t>(secteursMiniFat) * (kSecteur / 4), -1);
    int miniProchain = 0;
    for (Entree& e : m_entrees) {
        if (e.libre || e.octets.isEmpty()) {
            e.premier = -2;
            continue;
        }
        // Mini data is copied straight to an offset in the mini stream, which only works because
        // chaineContigue made its sectors consecutive. For example, a mini stream at sector 7 with
        // miniProchain = 3 puts the data at 512 * 8 + 192.
        if (e.octets.size() < kCoupure) {
            const int n = plafond(e.octets.size(), kMini);
            e.premier = miniProchain;
            for (int i = 0; i < n; ++i)
                miniFat[size_t(miniProchain + i)] = i + 1 < n ? miniProchain + i + 1 : -2;
            const qint64 debut = qint64(premierMiniFlux + 1) * kSecteur + qint64(miniProchain) * kMini;
            memcpy(fichier.data() + debut, e.octets.constData(), size_t(e.octets.size()));
            miniProchain += n;
            continue;
        }
        const int n = plafond(e.octets.size(), kSecteur);
        std::vector<int> secteurs(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            secteurs[size_t(i)] = m_inverses ? prochain + n - 1 - i : prochain + i;
        for (int i = 0; i < n; ++i) {
            table[size_t(secteurs[size_t(i)])] = i + 1 < n ? secteurs[size_t(i + 1)] : -2;
            // Only the last sector is partial: for 5000 bytes, i = 9 copies 5000 - 4608 = 392
            // bytes, and the rest of that sector stays zero.
            const int taille = qMin<qint64>(kSecteur, e.octets.size() - qint64(i) * kSecteur);
            memcpy(fichier.data() + positionSecteur(secteurs[size_t(i)]), e.octets.constData() + qint64(i) * kSecteur,
                   size_t(taille));
        }
        e.premier = secteurs[0];
        prochain += n;
    }

    // Header.
    ecrire32(fichier, 0, qint32(0xE011CFD0u));
    ecrire32(fichier, 4, qint32(0xE11AB1A1u));
    ecrire16(fichier, 24, 0x003E);
    ecrire16(fichier, 26, 3);
    ecrire16(fichier, 28, 0xFFFE);
    ecrire16(fichier, 30, 9);
    ecrire16(fichier, 32, 6);
    ecrire32(fichier, 44, fat);
    ecrire32(fichier, 48, m_premierRepertoire);
    ecrire32(fichier, 56, kCoupure);
    ecrire32(fichier, 60, m_premierMiniFat);
    ecrire32(fichier, 64, secteursMiniFat);
    // The first DIFAT sector is numbered fat, since DIFAT sectors follow the FAT ones directly; -2
    // means there is none.
    ecrire32(fichier, 68, difat > 0 ? fat : -2);
    ecrire32(fichier, 72, difat);
    // The header's 109 slots list FAT sectors 0, 1, … in order, and the slots past fat hold -1.
    for (int i = 0; i < 109; ++i)
        ecrire32(fichier, 76 + 4 * i, i < fat ? i : -1);
    // DIFAT sectors: 127 FAT sector numbers each, then the next DIFAT sector.
    for (int d = 0; d < difat; ++d) {
        const qint64 base = positionSecteur(fat + d);
        for (int j = 0; j < kSecteur / 4 - 1; ++j) {
            // Slot j of DIFAT sector d names FAT sector 109 + 127 * d + j; for example, d = 1 and
            // j = 0 gives 236.
            const int numero = 109 + d * (kSecteur / 4 - 1) + j;
            ecrire32(fichier, base + 4 * j, numero < fat ? numero : -1);
        }
        ecrire32(fichier, base + kSecteur - 4, d + 1 < difat ? fat + d + 1 : -2);
    }
    for (size_t i = 0; i < table.size(); ++i)
        ecrire32(fichier, positionSecteur(qint32(i / (kSecteur / 4))) + 4 * qint64(i % (kSecteur / 4)), table[i]);
    for (size_t i = 0; i < miniFat.size(); ++i)
        ecrire32(fichier, positionEntreeMiniFat(qint32(i)), miniFat[i]);

    // Directory: the root, then the entries in the order given; the used
    // streams hang from the root as a chain of right siblings.
    std::vector<int> utilisees;
    for (int i = 0; i < m_entrees.size(); ++i)
        if (!m_entrees[i].libre)
            utilisees.push_back(i + 1);
    // The name is written as UTF-16 code units, cut at 31. Its length field counts bytes including
    // a terminator, so "Root Entry" (10 characters) stores 22, and an empty name stores 0.
    const auto ecrireEntree = [&](int numero, const QString& nom, quint8 type, qint32 droite, qint32 enfant,
                                  qint32 premier, quint32 taille) {
        const qint64 base = positionEntreeRepertoire(numero);
        for (int k = 0; k < nom.size() && k < 31; ++k)
            ecrire16(fichier, base + 2 * k, nom.at(k).unicode());
        ecrire16(fichier, base + 64, quint16(nom.isEmpty() ? 0 : 2 * (qMin<int>(nom.size(), 31) + 1)));
        fichier[base + 66] = char(type);
        fichier[base + 67] = 1;
        ecrire32(fichier, base + 68, -1);
        ecrire32(fichier, base + 72, droite);
        ecrire32(fichier, base + 76, enfant);
        ecrire32(fichier, base + 116, premier);
        ecrire32(fichier, base + 120, qint32(taille));
    };
    const int emplacements = secteursRepertoire * (kSecteur / 128);
    // Every slot, padding included, is first written as a nameless entry with no siblings or
    // child; the real entries then overwrite their own slots.
    for (int n = 0; n < emplacements; ++n)
        ecrireEntree(n, QString(), 0, -1, -1, 0, 0);
    // The root's size counts whole mini sectors, not the sum of the stream sizes: streams of 100
    // and 200 bytes take 2 + 4 mini sectors, so the root records 384.
    ecrireEntree(0, QStringLiteral("Root Entry"), 5, -1, utilisees.empty() ? -1 : utilisees.front(),
                 secteursMiniFlux > 0 ? premierMiniFlux : -2, quint32(miniSecteurs * kMini));
    for (size_t k = 0; k < utilisees.size(); ++k) {
        const Entree& e = m_entrees[utilisees[k] - 1];
        // Each used stream points right to the next used one and the last points to -1, so the
        // reader reaches them all from the root's child.
        ecrireEntree(utilisees[k], e.nom, 2, k + 1 < utilisees.size() ? utilisees[k + 1] : -1, -1, e.premier,
                     quint32(e.octets.size()));
    }
    return fichier;
}
