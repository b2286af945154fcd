#include "contacts/CodageWindows1252.h"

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

QString CodageWindows1252::decoder(const char* octets, qsizetype taille)
{
    if (taille <= 0)
        return QString();
    QString texte(taille, Qt::Uninitialized);
    decoder(octets, taille, reinterpret_cast<char16_t*>(texte.data()));
    return texte;
}

void CodageWindows1252::decoder(const char* octets, qsizetype taille, char16_t* sortie)
{
    for (qsizetype i = 0; i < taille; ++i) {
        const unsigned char o = static_cast<unsigned char>(octets[i]);
        sortie[i] = (o >= 0x80 && o < 0xA0) ? kPlage80[o - 0x80] : char16_t(o);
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
