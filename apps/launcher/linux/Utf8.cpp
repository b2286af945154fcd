/*
 * Converts between UTF-8 bytes and UTF-16 text. decoder reads one sequence at a time and checks
 * its lead byte, its continuation bytes and the value it decodes to. It gives no result at the
 * first sequence that fails. encoder joins each valid surrogate pair into one code point, replaces
 * a lone surrogate and writes one to four bytes per code point.
 */
#include "Utf8.h"

#include <cstdint>

namespace Utf8
{
std::optional<std::u16string> decoder(std::string_view octets)
{
    std::u16string texte;
    // Each input byte yields at most one UTF-16 unit. A four-byte sequence yields two units, so
    // the byte count is an upper bound.
    texte.reserve(octets.size());
    std::size_t i = 0;
    while (i < octets.size()) {
        const auto premier = static_cast<unsigned char>(octets[i]);
        std::uint32_t point;
        std::size_t suite;
        std::uint32_t minimum;
        // ASCII bytes map straight to one unit, with no range check needed.
        if (premier < 0x80) {
            texte += static_cast<char16_t>(premier);
            ++i;
            continue;
        } else if ((premier & 0xE0) == 0xC0) {
            // Lead byte 110xxxxx keeps its 5 payload bits and needs one continuation byte. The
            // minimum 0x80 is what makes the overlong check below refuse it when it encodes an
            // ASCII value.
            point = premier & 0x1F;
            suite = 1;
            minimum = 0x80;
        } else if ((premier & 0xF0) == 0xE0) {
            point = premier & 0x0F;
            suite = 2;
            minimum = 0x800;
        } else if ((premier & 0xF8) == 0xF0) {
            point = premier & 0x07;
            suite = 3;
            minimum = 0x10000;
        } else {
            // Any other lead byte is refused here: a stray continuation byte 10xxxxxx, or 0xF8 to
            // 0xFF.
            return std::nullopt;
        }
        // Written as a subtraction, which cannot wrap because i < size. Example: "\xE2\x82" at i=0
        // has size 2, and suite 2 > 1, so there is no result.
        if (suite > octets.size() - i - 1)
            return std::nullopt;
        for (std::size_t k = 1; k <= suite; ++k) {
            const auto octet = static_cast<unsigned char>(octets[i + k]);
            if ((octet & 0xC0) != 0x80)
                return std::nullopt;
            // Each continuation byte adds 6 bits. Example: E2 82 AC gives 0x2, then 0x82, then
            // 0x20AC.
            point = (point << 6) | (octet & 0x3F);
        }
        // Refuses overlong forms (C0 80 decodes to 0, which is below 0x80), values past U+10FFFF,
        // and encoded surrogates.
        if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return std::nullopt;
        // Splits into a pair. Example: U+1F600 minus 0x10000 is 0xF600. 0xF600 >> 10 is 0x3D,
        // giving 0xD83D, and the low 10 bits 0x200 give 0xDE00.
        if (point >= 0x10000) {
            point -= 0x10000;
            texte += static_cast<char16_t>(0xD800 + (point >> 10));
            texte += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
        } else {
            texte += static_cast<char16_t>(point);
        }
        i += suite + 1;
    }
    return texte;
}

std::string encoder(std::u16string_view texte)
{
    std::string octets;
    // Every unit gives at least one byte, so this is a lower bound only.
    octets.reserve(texte.size());
    for (std::size_t i = 0; i < texte.size(); ++i) {
        std::uint32_t point = texte[i];
        // A high surrogate counts as a pair only when a low one follows. Example: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the second unit is skipped.
        if (point >= 0xD800 && point <= 0xDBFF && i + 1 < texte.size() && texte[i + 1] >= 0xDC00
            && texte[i + 1] <= 0xDFFF) {
            point = 0x10000 + ((point - 0xD800) << 10) + (texte[i + 1] - 0xDC00);
            ++i;
        } else if (point >= 0xD800 && point <= 0xDFFF) {
            // A high surrogate without its low one, or a low one alone, becomes U+FFFD, written
            // below as EF BF BD.
            point = 0xFFFD;
        }
        if (point < 0x80) {
            octets += static_cast<char>(point);
        } else if (point < 0x800) {
            octets += static_cast<char>(0xC0 | (point >> 6));
            octets += static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            octets += static_cast<char>(0xE0 | (point >> 12));
            octets += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            octets += static_cast<char>(0x80 | (point & 0x3F));
        } else {
            // point is at most 0x10FFFF here, so point >> 18 is at most 4 and fits the lead byte's
            // 3 bits.
            octets += static_cast<char>(0xF0 | (point >> 18));
            octets += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            octets += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            octets += static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    return octets;
}
} // namespace Utf8
