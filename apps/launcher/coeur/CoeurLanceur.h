#pragma once

// What the launcher decides without asking the system: the checks of the
// registered value, the Windows path rule, the command line and its limit, the
// failure message and the process exit code. Plain C++ on UTF-16 strings
// (std::u16string: wchar_t is not 16 bits everywhere), shared by every platform.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace CoeurLanceur
{
// Sizes the system calls are given.
inline constexpr std::size_t TAILLE_VALEUR_OCTETS = 65536;
inline constexpr std::size_t TAILLE_CHEMIN_LANCEUR = 32768;
inline constexpr std::size_t TAILLE_TEXTE_SYSTEME = 2048;
// A command line must stay below this many UTF-16 units.
inline constexpr std::size_t LONGUEUR_LIGNE_COMMANDE = 32767;

inline constexpr std::u16string_view TITRE_ECHEC = u"Lanceur Zomek - Quorvane";

// The error category of Windows error codes: every failure of the launcher is a
// std::system_error of this category, its what() the short context text.
const std::error_category& categorieWindows();
[[noreturn]] void echouer(std::uint32_t code, const char* contexte);

// The registered default value: its type and its bytes as the registry gives
// them (UTF-16 little-endian, normally ending in a NUL unit). Returns the path
// without the final NUL, or throws ERROR_INVALID_DATA.
std::u16string cheminDepuisValeurParDefaut(std::uint32_t type, std::string_view octets);

// Windows' rule: a drive letter, a colon and a separator; a UNC name of a
// server and a share; or the device prefixes "\\?\" and "\\.\".
bool estCheminAbsoluWindows(std::u16string_view chemin);

// Refuses (ERROR_INVALID_PARAMETER) an empty path, a path holding a quote, a
// carriage return, a line feed or a NUL, a path that the platform's rule does
// not call absolute, and arguments holding a NUL.
void verifierCheminEtArguments(std::u16string_view chemin, std::u16string_view arguments,
                               bool (*estAbsolu)(std::u16string_view));

// Zomek works in its program's folder, not in the launcher's: every argument
// that names an existing file or folder relative to the launcher's working
// folder (for a claims batch, "vandril" in any case, one separator, then the
// path: its path) is made absolute, `cheminExistant` giving the absolute form
// of a relative path that exists. The proxifier's final marker "proxifie",
// absolute paths and every other argument stay as received; a command-line tail
// in which nothing changes comes back exactly as it was.
std::u16string argumentsAbsolus(std::u16string_view arguments, bool (*estAbsolu)(std::u16string_view),
                                std::optional<std::u16string> (*cheminExistant)(std::u16string_view));

// The quoted path, then one space and the arguments as received when there are
// any; ERROR_FILENAME_EXCED_RANGE from LONGUEUR_LIGNE_COMMANDE units on.
std::u16string construireLigneCommande(std::u16string_view chemin, std::u16string_view arguments);

// The text of the failure box: the general sentence, the program line when the
// path is known, the code in unsigned decimal and the system's text for it.
std::u16string texteEchec(std::uint32_t code, std::u16string_view chemin, std::u16string_view texteSysteme);

// The box's text on one line, for a system log that keeps one line per entry.
std::u16string ligneJournal(std::u16string_view texte);

// An exit status holds 8 bits where the process is not a Windows one: codes up
// to 255 pass unchanged, any larger one (1059) becomes 255, so that no failure
// can wrap round to 0, which callers would read as success.
int codeDeSortie(std::uint32_t code);

// Two open files are one when the volume and the file index are equal (a hard
// link or another path to the same file included).
struct IdentiteFichier
{
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};
bool memeFichier(const IdentiteFichier& a, const IdentiteFichier& b);
} // namespace CoeurLanceur
