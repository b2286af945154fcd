#include "contacts/DecodeurTexte.h"

#include "contacts/CodageWindows1252.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr qsizetype kBloc = 1 << 20;

// Skips (and, with `Ecrire`, widens into `sortie`) the run of ASCII bytes
// from s[i], sixteen at a time where the processor allows; `i` and `o` move
// past it. May write up to 16 units past the run: the output always has as
// much room as there are input bytes left, each byte giving at most one unit.
template<bool Ecrire>
inline void sauterAscii(const uchar* s, qsizetype n, qsizetype& i, char16_t* sortie, qsizetype& o)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        const __m128i octets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const int masque = _mm_movemask_epi8(octets);
        if constexpr (Ecrire) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sortie + o), _mm_unpacklo_epi8(octets, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sortie + o + 8), _mm_unpackhi_epi8(octets, zero));
        }
        if (masque != 0) {
            const int ascii = __builtin_ctz(unsigned(masque));
            i += ascii;
            o += ascii;
            return;
        }
        i += 16;
        o += 16;
    }
#endif
    while (i < n && s[i] < 0x80) {
        if constexpr (Ecrire)
            sortie[o] = s[i];
        ++i;
        ++o;
    }
}

// Decodes UTF-8 as far as the bytes hold whole sequences and returns the bytes
// used; `ecrits` gains the UTF-16 units written. Strict: an overlong form, a
// surrogate, a code above U+10FFFF or a stray byte either stops the decoding
// (-1 returned) or, with `remplacer`, gives U+FFFD for its first byte. With
// `fin`, a sequence cut by the end of the bytes is invalid too. Without
// `Ecrire` the bytes are only checked.
template<bool Ecrire>
qsizetype decoderUtf8(const uchar* s, qsizetype n, bool fin, bool remplacer, char16_t* sortie, qsizetype& ecrits)
{
    qsizetype i = 0;
    qsizetype o = ecrits;
    while (i < n) {
        sauterAscii<Ecrire>(s, n, i, sortie, o);
        if (i >= n)
            break;
        const uchar c = s[i];
        const int longueur = c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
        bool valide = longueur > 0;
        if (valide && i + longueur > n) {
            if (!fin)
                break; // the rest comes with the next bytes
            valide = false;
        }
        char32_t code = 0;
        if (valide) {
            code = c & (0x7F >> longueur);
            for (int k = 1; k < longueur; ++k) {
                const uchar suite = s[i + k];
                if ((suite & 0xC0) != 0x80) {
                    valide = false;
                    break;
                }
                code = (code << 6) | (suite & 0x3F);
            }
        }
        if (valide)
            valide = !(longueur == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)))
                     && !(longueur == 4 && (code < 0x10000 || code > 0x10FFFF));
        if (!valide) {
            if (!remplacer)
                return -1;
            if constexpr (Ecrire)
                sortie[o] = 0xFFFD;
            ++o;
            ++i;
            continue;
        }
        if constexpr (Ecrire) {
            if (code >= 0x10000) {
                sortie[o++] = char16_t(0xD800 + ((code - 0x10000) >> 10));
                sortie[o++] = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                sortie[o++] = char16_t(code);
            }
        }
        i += longueur;
    }
    ecrits = o;
    return i;
}

struct Marque
{
    const char* octets;
    qsizetype taille;
    QStringConverter::Encoding codage;
};

// UTF-32 LE must be tested before UTF-16 LE: its mark begins with the other's.
const Marque kMarques[] = {
    {"\xEF\xBB\xBF", 3, QStringConverter::Utf8},
    {"\xFF\xFE\x00\x00", 4, QStringConverter::Utf32LE},
    {"\x00\x00\xFE\xFF", 4, QStringConverter::Utf32BE},
    {"\xFF\xFE", 2, QStringConverter::Utf16LE},
    {"\xFE\xFF", 2, QStringConverter::Utf16BE},
};
} // namespace

DecodeurTexte::DecodeurTexte(Lecture lire, Rembobinage rembobiner, qint64 tailleConnue)
    : m_lire(std::move(lire))
    , m_rembobiner(std::move(rembobiner))
    , m_taille(tailleConnue < 0 ? kBloc : qBound<qsizetype>(64, qsizetype(qMin<qint64>(tailleConnue, kBloc)) + 8, kBloc))
    , m_bloc(m_taille + 8, Qt::Uninitialized)
{
}

DecodeurTexte::~DecodeurTexte() = default;

qsizetype DecodeurTexte::lireBloc(char* tampon, qsizetype taille)
{
    qsizetype total = 0;
    while (total < taille) {
        const qint64 n = m_lire(tampon + total, taille - total);
        if (n <= 0)
            break;
        total += qsizetype(n);
    }
    return total;
}

void DecodeurTexte::commencer()
{
    m_rembobiner();
    const qsizetype debut = lireBloc(m_bloc.data(), 4);
    const QByteArrayView tete(m_bloc.constData(), debut);
    m_codage = Codage::Utf8;
    m_marque = 0;
    for (const Marque& marque : kMarques) {
        if (tete.startsWith(QByteArrayView(marque.octets, marque.taille))) {
            m_marque = marque.taille;
            if (marque.codage != QStringConverter::Utf8) {
                m_codage = Codage::Autre;
                m_autre = marque.codage;
            }
            break;
        }
    }
    if (m_marque == 0) {
        // The whole source must be valid UTF-8 to be read as UTF-8.
        m_rembobiner();
        qsizetype report = 0;
        for (;;) {
            const qsizetype n = report + lireBloc(m_bloc.data() + report, m_taille - report);
            const bool dernier = n < m_taille;
            qsizetype ecrits = 0;
            const qsizetype utilises = decoderUtf8<false>(reinterpret_cast<const uchar*>(m_bloc.constData()), n,
                                                          dernier, false, nullptr, ecrits);
            if (utilises < 0) {
                m_codage = Codage::Windows1252;
                break;
            }
            if (dernier)
                break;
            report = n - utilises;
            std::memmove(m_bloc.data(), m_bloc.constData() + utilises, size_t(report));
        }
    }
    rembobiner();
}

void DecodeurTexte::rembobiner()
{
    m_rembobiner();
    if (m_marque > 0)
        lireBloc(m_bloc.data(), m_marque);
    m_decodeur.reset();
    if (m_codage == Codage::Autre)
        m_decodeur = std::make_unique<QStringDecoder>(m_autre);
    m_report = 0;
    m_termine = false;
}

bool DecodeurTexte::decoderSuite(QString& texte)
{
    if (m_termine)
        return false;
    const qsizetype n = m_report + lireBloc(m_bloc.data() + m_report, m_taille - m_report);
    const bool dernier = n < m_taille;
    const qsizetype avant = texte.size();
    if (texte.capacity() < avant + n + 4)
        texte.reserve(qMax(2 * texte.capacity(), avant + n + 4));
    if (m_codage == Codage::Autre) {
        texte.append(m_decodeur->decode(QByteArrayView(m_bloc.constData(), n)));
        if (dernier)
            texte.append(m_decodeur->decode(QByteArrayView()));
    } else if (m_codage == Codage::Windows1252) {
        texte.resize(avant + n);
        CodageWindows1252::decoder(m_bloc.constData(), n, reinterpret_cast<char16_t*>(texte.data()) + avant);
    } else {
        texte.resize(avant + n + 4);
        qsizetype ecrits = avant;
        const qsizetype utilises = decoderUtf8<true>(reinterpret_cast<const uchar*>(m_bloc.constData()), n, dernier,
                                                     true, reinterpret_cast<char16_t*>(texte.data()), ecrits);
        texte.truncate(ecrits);
        // A sequence cut by the end of the block goes on in the next one.
        m_report = n - utilises;
        std::memmove(m_bloc.data(), m_bloc.constData() + utilises, size_t(m_report));
    }
    m_termine = dernier;
    return texte.size() > avant || !dernier;
}

QString DecodeurTexte::toutDecoder(const QByteArray& octets)
{
    qsizetype lus = 0;
    DecodeurTexte decodeur(
        [&octets, &lus](char* tampon, qsizetype taille) -> qint64 {
            const qsizetype n = qMin(taille, octets.size() - lus);
            std::memcpy(tampon, octets.constData() + lus, size_t(n));
            lus += n;
            return n;
        },
        [&lus] {
            lus = 0;
            return true;
        },
        octets.size());
    decodeur.commencer();
    QString texte;
    texte.reserve(octets.size());
    while (decodeur.decoderSuite(texte)) {
    }
    return texte;
}
