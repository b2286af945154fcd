#pragma once

#include <QByteArray>
#include <QString>

// The Windows-1252 code page, in which the contact files of the operator's
// subscribers hold their 8-bit text. The local 8-bit encoding of this platform
// is UTF-8, which would turn every accented letter of such a file into a
// replacement character, so these files are decoded with this table instead.
class CodageWindows1252
{
public:
    static QString decoder(const char* octets, qsizetype taille);
    static QString decoder(const QByteArray& octets);
    // Writes the `taille` characters of the bytes to `sortie`.
    static void decoder(const char* octets, qsizetype taille, char16_t* sortie);

    // The byte of the character in this code page, or -1 when it has none.
    static int octet(char16_t caractere);
};
