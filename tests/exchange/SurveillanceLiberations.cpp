/*
 * Watches memory as it is given back. Replacement free and realloc, or the sanitizer runtime's
 * free hook in sanitizer builds, search each freed block for up to four armed byte patterns and
 * count the blocks that match. OpenSSL's allocator is swapped for one that puts the block's size
 * in a header in front of it. While armed, a block OpenSSL frees is searched, filled with POISON
 * and kept in a quarantine instead of being freed. armer() fills the pattern table and creates the
 * quarantine before it raises s_arme. desarmer() lowers s_arme, takes the quarantine, reports each
 * kept block whose fill changed, and then frees them.
 */
#include "SurveillanceLiberations.h"

#include <QStringList>

#include <openssl/crypto.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// Set by GCC's sanitizer macro or by Clang's feature test. It chooses between the runtime's hooks
// and replacing free and realloc.
#define QUORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVANE_ASAN 1
#endif
#endif

#ifdef QUORVANE_ASAN
// The sanitizer runtime's allocator hooks (its header is not always installed
// with the compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void*);
#endif

namespace
{
constexpr int NB_MOTIFS = 4;
// Capacity of the pattern table: armer() skips empty patterns, patterns longer than 256 bytes, and
// any pattern after the fourth.
constexpr std::size_t TAILLE_MOTIF = 256;
// Fill byte written over OpenSSL blocks as they are freed. desarmer() reports a block when any of
// its bytes differs from it.
constexpr unsigned char POISON = 0xA5;

// Everything the hooks touch is static and fixed in size: a hook may not
// allocate, and runs on any thread.
char s_motifs[NB_MOTIFS][TAILLE_MOTIF];
std::size_t s_longueurs[NB_MOTIFS];
std::atomic<int> s_nombreMotifs{0};
std::atomic<bool> s_arme{false};
std::atomic<int> s_blocsAvecSecret{0};
// s_blocsAvecSecret counts every matching block, but only the first NB_TAILLES of them get their
// size recorded here.
constexpr int NB_TAILLES = 32;
std::atomic<std::size_t> s_tailles[NB_TAILLES];

// A block being freed is already out of bounds for the sanitizer, which
// checks the C library's searches too: the hooks search it by hand, unchecked.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
bool contient(const void* bloc, std::size_t taille, const char* motif, std::size_t longueur)
{
    // A pattern longer than the block can never match. This check also keeps debut + longueur
    // within the block below.
    if (longueur == 0 || longueur > taille)
        return false;
    const auto* octets = static_cast<const unsigned char*>(bloc);
    const auto* recherche = reinterpret_cast<const unsigned char*>(motif);
    // Naive search from each start: a 64-byte block and a 16-byte pattern try starts 0 to 48, 49
    // in all.
    for (std::size_t debut = 0; debut + longueur <= taille; ++debut) {
        std::size_t i = 0;
        while (i < longueur && octets[debut + i] == recherche[i])
            ++i;
        if (i == longueur)
            return true;
    }
    return false;
}

void examiner(const void* bloc, std::size_t taille)
{
    // When disarmed, each free costs only this check.
    if (bloc == nullptr || taille == 0 || !s_arme.load(std::memory_order_relaxed))
        return;
    const int nombre = s_nombreMotifs.load();
    for (int i = 0; i < nombre; ++i) {
        if (contient(bloc, taille, s_motifs[i], s_longueurs[i])) {
            // fetch_add gives each matching block its own rank, even across threads. The return
            // after the first match makes a block holding two patterns count once.
            const int rang = s_blocsAvecSecret.fetch_add(1);
            if (rang < NB_TAILLES)
                s_tailles[rang] = taille;
            return;
        }
    }
}

// OpenSSL's allocations carry a header with their size, so that a freed block
// can be filled and checked later.
struct alignas(16) Entete
{
    // alignas(16) makes the header 16 bytes long, so the block handed out lies 16 bytes past
    // malloc's pointer.
    std::size_t taille;
};

std::mutex s_verrouQuarantaine;
std::vector<Entete*>* s_quarantaine = nullptr;   // kept aside while armed

void* allouerOpenSSL(std::size_t taille, const char*, int)
{
    // A 100-byte request takes 116 bytes from malloc: the header records 100, and the caller gets
    // the address just after it.
    auto* entete = static_cast<Entete*>(std::malloc(sizeof(Entete) + taille));
    if (entete == nullptr)
        return nullptr;
    entete->taille = taille;
    return entete + 1;
}

void libererOpenSSL(void* bloc, const char*, int)
{
    if (bloc == nullptr)
        return;
    // Precondition: bloc came from allouerOpenSSL, so its size sits just before it.
    Entete* entete = static_cast<Entete*>(bloc) - 1;
    if (s_arme.load()) {
        // Searched before the fill, since the fill erases any pattern.
        examiner(bloc, entete->taille);
        std::memset(bloc, POISON, entete->taille);
        std::lock_guard<std::mutex> verrou(s_verrouQuarantaine);
        // desarmer() may have taken the quarantine between the armed check and the lock. In that
        // case the block goes back to free.
        if (s_quarantaine != nullptr) {
            s_quarantaine->push_back(entete);
            return;
        }
    }
    std::free(entete);
}

void* reallouerOpenSSL(void* bloc, std::size_t taille, const char* fichier, int ligne)
{
    if (bloc == nullptr)
        return allouerOpenSSL(taille, fichier, ligne);
    // A zero size frees the block and returns null.
    if (taille == 0) {
        libererOpenSSL(bloc, fichier, ligne);
        return nullptr;
    }
    void* nouveau = allouerOpenSSL(taille, fichier, ligne);
    // On failure the old block is left as it was.
    if (nouveau == nullptr)
        return nullptr;
    const std::size_t ancienne = (static_cast<Entete*>(bloc) - 1)->taille;
    // Copies the smaller size: growing from 40 to 100 bytes copies 40, and so does shrinking from
    // 100 to 40.
    std::memcpy(nouveau, bloc, ancienne < taille ? ancienne : taille);
    // The old block goes through the same search and quarantine as any other OpenSSL free.
    libererOpenSSL(bloc, fichier, ligne);
    return nouveau;
}

#ifdef QUORVANE_ASAN
// The runtime takes both hooks or none.
void crochetAllocation(const volatile void*, std::size_t) {}

void crochetLiberation(const volatile void* bloc)
{
    if (bloc != nullptr && s_arme.load(std::memory_order_relaxed))
        examiner(const_cast<const void*>(bloc), __sanitizer_get_allocated_size(const_cast<const void*>(bloc)));
}
#endif
} // namespace

#ifndef QUORVANE_ASAN
// glibc's own entry points, which these replacements call on.
extern "C" void __libc_free(void*);
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

extern "C" void free(void* bloc)
{
    // malloc_usable_size can exceed the size that was asked for, so the search covers those extra
    // bytes too.
    if (bloc != nullptr && s_arme.load(std::memory_order_relaxed))
        examiner(bloc, malloc_usable_size(bloc));
    __libc_free(bloc);
}

// While armed a block always moves, so that the old one is seen as it is
// given back (glibc would free it inside realloc, out of reach).
extern "C" void* realloc(void* bloc, std::size_t taille)
{
    // Null, zero-size and unarmed calls go to glibc's realloc unchanged.
    if (bloc == nullptr || taille == 0 || !s_arme.load(std::memory_order_relaxed))
        return __libc_realloc(bloc, taille);
    void* nouveau = __libc_malloc(taille);
    if (nouveau == nullptr)
        return nullptr;
    const std::size_t ancienne = malloc_usable_size(bloc);
    std::memcpy(nouveau, bloc, ancienne < taille ? ancienne : taille);
    // This is the replacement free above, which searches the old block before releasing it.
    free(bloc);
    return nouveau;
}
#endif

namespace SurveillanceLiberations
{
bool installer()
{
#ifdef QUORVANE_ASAN
    __sanitizer_install_malloc_and_free_hooks(crochetAllocation, crochetLiberation);
#endif
    // CRYPTO_set_mem_functions returns 1 only when the functions were taken.
    return CRYPTO_set_mem_functions(allouerOpenSSL, reallouerOpenSSL, libererOpenSSL) == 1;
}

void armer(const QList<QByteArray>& motifs)
{
    // Disarmed first, so no hook reads the table while it is rewritten.
    s_arme = false;
    int nombre = 0;
    for (const QByteArray& motif : motifs) {
        // Patterns of 10, 0 and 300 bytes keep only the first, and nombre ends at 1.
        if (nombre == NB_MOTIFS || motif.isEmpty() || std::size_t(motif.size()) > TAILLE_MOTIF)
            continue;
        std::memcpy(s_motifs[nombre], motif.constData(), std::size_t(motif.size()));
        s_longueurs[nombre] = std::size_t(motif.size());
        ++nombre;
    }
    s_nombreMotifs = nombre;
    s_blocsAvecSecret = 0;
    {
        std::lock_guard<std::mutex> verrou(s_verrouQuarantaine);
        s_quarantaine = new std::vector<Entete*>;
        // Reserving 65,536 entries up front means push_back seldom reallocates while the lock is
        // held.
        s_quarantaine->reserve(1 << 16);
    }
    // Armed last, once the patterns, the count and the quarantine are in place.
    s_arme = true;
}

bool libereParOpenSSL(const void* bloc)
{
    std::lock_guard<std::mutex> verrou(s_verrouQuarantaine);
    // Returns false once disarmed, because the quarantine is gone. Otherwise it scans the kept
    // blocks one by one.
    if (s_quarantaine == nullptr)
        return false;
    for (const Entete* entete : *s_quarantaine)
        if (static_cast<const void*>(entete + 1) == bloc)
            return true;
    return false;
}

Bilan desarmer()
{
    s_arme = false;
    Bilan bilan;
    std::vector<Entete*>* quarantaine = nullptr;
    {
        std::lock_guard<std::mutex> verrou(s_verrouQuarantaine);
        // The swap leaves s_quarantaine null, which sends any libererOpenSSL still running back to
        // plain free.
        std::swap(quarantaine, s_quarantaine);
    }
    QStringList tailles;
    if (quarantaine != nullptr) {
        for (Entete* entete : *quarantaine) {
            const auto* octets = reinterpret_cast<const unsigned char*>(entete + 1);
            // Stops at the first byte that is not POISON, so each block counts once. For example,
            // a 32-byte block with byte 5 written is listed as "openssl 32 octets (octet 5
            // ecrit)".
            for (std::size_t i = 0; i < entete->taille; ++i) {
                if (octets[i] != POISON) {
                    ++bilan.blocsEcritsApres;
                    tailles << QStringLiteral("openssl %1 octets (octet %2 ecrit)").arg(entete->taille).arg(i);
                    break;
                }
            }
            // Every kept block is freed here, whether it was written or not.
            std::free(entete);
        }
        delete quarantaine;
    }
    bilan.blocsAvecSecret = s_blocsAvecSecret.load();
    // Sizes are listed for the first NB_TAILLES matches only, though blocsAvecSecret counts them
    // all.
    for (int i = 0; i < bilan.blocsAvecSecret && i < NB_TAILLES; ++i)
        tailles << QStringLiteral("secret dans un bloc de %1 octets").arg(s_tailles[i].load());
    bilan.details = tailles.join(QStringLiteral("; "));
    return bilan;
}
} // namespace SurveillanceLiberations
