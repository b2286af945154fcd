#include "contacts/CodageWindows1252.h"

#include <cstring>

namespace {

// Bytes 0x80 to 0x9F; the five bytes the code page leaves undefined keep the
// control character of the same value, as Windows itself decodes them.
constexpr char16_t kPlage80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

namespace {

// Whether a byte from 0x80 to 0x9F (the only ones whose character is not of
// the same code) is among the bytes, eight at a time.
bool contientPlage80(const char* octets, qsizetype taille)
{
    qsizetype i = 0;
    for (; i + 8 <= taille; i += 8) {
        quint64 huit;
        std::memcpy(&huit, octets + i, 8);
        // A byte of the range is 100xxxxx: its top three bits xor 100 are 0.
        const quint64 x = (huit & 0xE0E0E0E0E0E0E0E0ull) ^ 0x8080808080808080ull;
        if ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull)
            return true;
    }
    for (; i < taille; ++i)
        if ((static_cast<unsigned char>(octets[i]) & 0xE0) == 0x80)
            return true;
    return false;
}

} // namespace

QString CodageWindows1252::decoder(const char* octets, qsizetype taille)
{
    if (taille <= 0)
        return QString();
    QString texte = QString::fromLatin1(octets, taille);
    if (contientPlage80(octets, taille)) {
        char16_t* sortie = reinterpret_cast<char16_t*>(texte.data());
        for (qsizetype i = 0; i < taille; ++i) {
            const unsigned char o = static_cast<unsigned char>(octets[i]);
            if (o >= 0x80 && o < 0xA0)
                sortie[i] = kPlage80[o - 0x80];
        }
    }
    return texte;
}

// Every byte but 0x80 to 0x9F is the character of the same code: those few
// are mended after a plain copy, which the compiler can widen many bytes at a
// time.
void CodageWindows1252::decoder(const char* octets, qsizetype taille, char16_t* sortie)
{
    bool plage80 = false;
    for (qsizetype i = 0; i < taille; ++i) {
        const unsigned char o = static_cast<unsigned char>(octets[i]);
        sortie[i] = char16_t(o);
        plage80 |= static_cast<unsigned char>(o - 0x80) < 0x20;
    }
    if (!plage80)
        return;
    for (qsizetype i = 0; i < taille; ++i) {
        const unsigned char o = static_cast<unsigned char>(octets[i]);
        if (o >= 0x80 && o < 0xA0)
            sortie[i] = kPlage80[o - 0x80];
    }
}

QString CodageWindows1252::decoder(const QByteArray& octets)
{
    return decoder(octets.constData(), octets.size());
}

int CodageWindows1252::octet(char16_t caractere)
{
    if (caractere < 0x80 || (caractere >= 0xA0 && caractere <= 0xFF))
        return caractere;
    for (int i = 0; i < 32; ++i)
        if (kPlage80[i] == caractere)
            return 0x80 + i;
    return -1;
}
