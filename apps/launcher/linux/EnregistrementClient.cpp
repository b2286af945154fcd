// The client's registration: the installation writes a machine-wide INI file of
// our own, where Windows keeps the "App Paths" key of "Zomek.exe":
//     [Zomek.exe]
//     Default=/opt/quorvane/Zomek
//     Type=REG_SZ
// "Default" holds the path in UTF-8; "Type" is REG_SZ unless it says
// REG_EXPAND_SZ. QUORVANE_APP_PATHS names another file (tests use it).
#include "../Plateforme.h"
#include "../coeur/CodesWindows.h"
#include "ErreursPosix.h"
#include "Utf8.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* FICHIER_ENREGISTREMENT = "/etc/xdg/Quorvane/app-paths.ini";
constexpr std::string_view SECTION = "Zomek.exe";
constexpr const char* CONTEXTE_CLE = "Enregistrement de Zomek absent ou inaccessible";
constexpr const char* CONTEXTE_VALEUR = "Lecture du chemin de Zomek";
// Far above what one registration needs (a value of 65536 UTF-16 bytes takes at
// most 98304 bytes of UTF-8), far below what would strain the memory: a larger
// file is refused like a value larger than the registry's buffer.
constexpr std::size_t TAILLE_MAX_ENREGISTREMENT = std::size_t(1) << 20;

// The registry names keys and values without regard to case.
bool memeNom(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto minuscule = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (minuscule(a[i]) != minuscule(b[i]))
            return false;
    }
    return true;
}

std::string_view sansBlancs(std::string_view texte)
{
    while (!texte.empty() && (texte.front() == ' ' || texte.front() == '\t'))
        texte.remove_prefix(1);
    while (!texte.empty() && (texte.back() == ' ' || texte.back() == '\t' || texte.back() == '\r'))
        texte.remove_suffix(1);
    return texte;
}

struct CleEnregistrement
{
    bool avecValeur = false;
    std::string valeur;
    std::string type;
};

std::string lireFichier(const char* chemin)
{
    if (const int panne = panneEssai("enregistrement"))
        echouerErrno(panne, CONTEXTE_CLE);
    // Opened without waiting: a FIFO put in the file's place would otherwise
    // hold the launcher until someone writes to it. Only a regular file is read.
    const int descripteur = ::open(chemin, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descripteur < 0)
        echouerErrno(errno, CONTEXTE_CLE);
    struct stat etat{};
    if (::fstat(descripteur, &etat) != 0) {
        const int numero = errno;
        ::close(descripteur);
        echouerErrno(numero, CONTEXTE_CLE);
    }
    if (!S_ISREG(etat.st_mode)) {
        ::close(descripteur);
        // As Windows answers a folder opened as a file.
        echouerErrno(EISDIR, CONTEXTE_CLE);
    }
    if (static_cast<unsigned long long>(etat.st_size) > TAILLE_MAX_ENREGISTREMENT) {
        ::close(descripteur);
        CoeurLanceur::echouer(ERROR_MORE_DATA, CONTEXTE_CLE);
    }
    std::string contenu;
    char bloc[16384];
    for (;;) {
        const ssize_t lus = ::read(descripteur, bloc, sizeof bloc);
        if (lus < 0 && errno == EINTR)
            continue;
        if (lus < 0) {
            const int numero = errno;
            ::close(descripteur);
            echouerErrno(numero, CONTEXTE_CLE);
        }
        if (lus == 0)
            break;
        // The file may grow while it is read.
        if (contenu.size() + static_cast<std::size_t>(lus) > TAILLE_MAX_ENREGISTREMENT) {
            ::close(descripteur);
            CoeurLanceur::echouer(ERROR_MORE_DATA, CONTEXTE_CLE);
        }
        contenu.append(bloc, static_cast<std::size_t>(lus));
    }
    ::close(descripteur);
    return contenu;
}

CleEnregistrement ouvrirCle()
{
    const char* designe = std::getenv("QUORVANE_APP_PATHS");
    const std::string contenu = lireFichier(designe != nullptr && *designe != '\0' ? designe : FICHIER_ENREGISTREMENT);

    std::string_view reste(contenu);
    if (reste.substr(0, 3) == "\xEF\xBB\xBF")
        reste.remove_prefix(3);
    CleEnregistrement cle;
    bool sectionTrouvee = false;
    bool dansSection = false;
    bool typeLu = false;
    while (!reste.empty()) {
        const std::size_t finLigne = reste.find('\n');
        const std::string_view ligne = sansBlancs(reste.substr(0, finLigne));
        reste.remove_prefix(finLigne == std::string_view::npos ? reste.size() : finLigne + 1);
        if (ligne.empty() || ligne.front() == ';' || ligne.front() == '#')
            continue;
        if (ligne.front() == '[' && ligne.back() == ']') {
            dansSection = memeNom(sansBlancs(ligne.substr(1, ligne.size() - 2)), SECTION);
            sectionTrouvee = sectionTrouvee || dansSection;
            continue;
        }
        const std::size_t egal = ligne.find('=');
        if (!dansSection || egal == std::string_view::npos)
            continue;
        const std::string_view nom = sansBlancs(ligne.substr(0, egal));
        // The value stays as written, quotes included: the launcher's own checks judge it.
        const std::string_view valeur = sansBlancs(ligne.substr(egal + 1));
        if (memeNom(nom, "Default") && !cle.avecValeur) {
            cle.avecValeur = true;
            cle.valeur = valeur;
        } else if (memeNom(nom, "Type") && !typeLu) {
            typeLu = true;
            cle.type = valeur;
        }
    }
    if (!sectionTrouvee)
        CoeurLanceur::echouer(ERROR_FILE_NOT_FOUND, CONTEXTE_CLE);
    return cle;
}

std::u16string lireValeurParDefaut(const CleEnregistrement& cle)
{
    if (const int panne = panneEssai("lecture"))
        echouerErrno(panne, CONTEXTE_VALEUR);
    if (!cle.avecValeur)
        CoeurLanceur::echouer(ERROR_FILE_NOT_FOUND, CONTEXTE_VALEUR);
    const std::optional<std::u16string> texte = Utf8::decoder(cle.valeur);
    if (!texte)
        CoeurLanceur::echouer(ERROR_INVALID_DATA, "Chemin de Zomek invalide");

    // The bytes the registry would hand over: UTF-16 little-endian and a final NUL.
    std::string octets;
    octets.reserve(2 * texte->size() + 2);
    for (const char16_t unite : *texte) {
        octets += static_cast<char>(unite & 0xFF);
        octets += static_cast<char>(unite >> 8);
    }
    octets.append(2, '\0');
    if (octets.size() > CoeurLanceur::TAILLE_VALEUR_OCTETS)
        CoeurLanceur::echouer(ERROR_MORE_DATA, CONTEXTE_VALEUR);
    return CoeurLanceur::cheminDepuisValeurParDefaut(cle.type == "REG_EXPAND_SZ" ? REG_EXPAND_SZ : REG_SZ,
                                                     octets);
}
} // namespace

std::u16string lireCheminClient()
{
    // The file is read whole and closed at once: nothing stays open past this.
    return lireValeurParDefaut(ouvrirCle());
}
