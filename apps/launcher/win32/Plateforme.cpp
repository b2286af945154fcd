/*
 * Windows implementations of the platform functions: native paths, path resolution, the launcher's
 * own path, a 64-bit program check, process creation, system error text and the failure display.
 * UTF-16 text is copied unit by unit into wide strings. A failure in a required step goes to
 * CoeurLanceur::echouer with the system's error code, while cheminExistant and texteSysteme report
 * failure by an empty result instead.
 */
#include "../Plateforme.h"

#include "../coeur/CodesWindows.h"

#include <string>
#include <vector>

namespace
{
std::wstring large(std::u16string_view texte)
{
    // wchar_t is 16 bits on Windows, so a unit-by-unit copy keeps surrogate pairs as they are.
    return std::wstring(texte.begin(), texte.end());
}
} // namespace

CheminNatif cheminNatif(std::u16string_view chemin)
{
    return large(chemin);
}

bool estCheminAbsolu(std::u16string_view chemin)
{
    return CoeurLanceur::estCheminAbsoluWindows(chemin);
}

std::optional<std::u16string> cheminExistant(std::u16string_view relatif)
{
    // The system's own rule, which also knows "C:name" and "\\name".
    const std::wstring chemin = large(relatif);
    std::wstring absolu(CoeurLanceur::TAILLE_CHEMIN_LANCEUR, L'\0');
    const DWORD longueur =
        ::GetFullPathNameW(chemin.c_str(), static_cast<DWORD>(absolu.size()), absolu.data(), nullptr);
    // Zero means failure. A length at least the buffer size is the required size of a path that
    // did not fit. Both give no path rather than a cut one.
    if (longueur == 0 || longueur >= absolu.size())
        return std::nullopt;
    absolu.resize(longueur);
    // Only a path naming something that exists, file or folder, is returned.
    if (::GetFileAttributesW(absolu.c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    return std::u16string(absolu.begin(), absolu.end());
}

CheminNatif cheminDuLanceur()
{
    std::wstring tampon(CoeurLanceur::TAILLE_CHEMIN_LANCEUR, L'\0');
    const DWORD longueur = ::GetModuleFileNameW(nullptr, tampon.data(), static_cast<DWORD>(tampon.size()));
    // Zero means the call itself failed. The error is then taken from GetLastError.
    if (longueur == 0)
        CoeurLanceur::echouer(::GetLastError(), "Chemin du lanceur");
    // A full buffer may hold a cut path, which could name another file.
    if (longueur >= tampon.size())
        CoeurLanceur::echouer(ERROR_INSUFFICIENT_BUFFER, "Chemin du lanceur");
    // Drops the unused zeros after the path.
    tampon.resize(longueur);
    return tampon;
}

void verifierTypeProgramme(const CheminNatif& programme)
{
    DWORD type = 0;
    if (!::GetBinaryTypeW(programme.c_str(), &type))
        CoeurLanceur::echouer(::GetLastError(), "Format du programme");
    // Any other binary type is refused with ERROR_BAD_EXE_FORMAT, and so is a 32-bit program.
    if (type != SCS_64BIT_BINARY)
        CoeurLanceur::echouer(ERROR_BAD_EXE_FORMAT, "Un client 64 bits est requis");
}

void creerProcessus(const CheminNatif& programme, std::u16string ligneCommande)
{
    // CreateProcessW may write into the command line: it gets a copy of its own.
    std::vector<wchar_t> ligne(ligneCommande.begin(), ligneCommande.end());
    ligne.push_back(L'\0');
    STARTUPINFOW demarrage;
    ::ZeroMemory(&demarrage, sizeof demarrage);
    demarrage.cb = sizeof demarrage;
    PROCESS_INFORMATION processus;
    ::ZeroMemory(&processus, sizeof processus);
    // The program is named explicitly, so the command line's first token is not searched for. No
    // handles are inherited, and no console window is created.
    if (!::CreateProcessW(programme.c_str(), ligne.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &demarrage, &processus))
        CoeurLanceur::echouer(::GetLastError(), "Creation du processus Zomek");
    ::CloseHandle(processus.hThread);
    ::CloseHandle(processus.hProcess);
}

std::u16string texteSysteme(std::uint32_t code)
{
    std::vector<wchar_t> tampon(CoeurLanceur::TAILLE_TEXTE_SYSTEME, L'\0');
    // Language 0 lets the system pick the language. Inserts are ignored, since no arguments are
    // supplied.
    const DWORD longueur = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                            0, tampon.data(), static_cast<DWORD>(tampon.size()), nullptr);
    // Zero means no text was found for the code, and the caller gets an empty string.
    if (longueur == 0)
        return {};
    return std::u16string(tampon.begin(), tampon.begin() + longueur);
}

void afficherEchec(const std::u16string& texte)
{
    // The text goes to the debugger output and into a modal error box titled TITRE_ECHEC.
    const std::wstring message = large(texte);
    ::OutputDebugStringW(message.c_str());
    ::MessageBoxW(nullptr, message.c_str(), large(CoeurLanceur::TITRE_ECHEC).c_str(), MB_ICONERROR);
}
