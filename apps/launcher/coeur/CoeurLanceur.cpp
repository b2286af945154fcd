/*
 * Holds the launcher's decisions that need no system call, as free functions over UTF-16 strings.
 * They turn the registered value's bytes into a path, judge a Windows path absolute, check the
 * path and the arguments, rewrite relative arguments, and build the command line and the failure
 * texts. Each refusal goes through echouer, so every failure reaches the caller as a
 * std::system_error of the one Windows category, carrying its code. The platform's own rules come
 * in as function pointers (estAbsolu, cheminExistant).
 */
#include "CoeurLanceur.h"

#include "CodesWindows.h"
#include "LigneCommandeWindows.h"

#include <string>
#include <vector>

namespace CoeurLanceur
{
namespace
{
class CategorieWindows final : public std::error_category
{
public:
    const char* name() const noexcept override { return "windows"; }
    std::string message(int code) const override
    {
        return "erreur Windows " + std::to_string(static_cast<std::uint32_t>(code));
    }
};

bool estSeparateur(char16_t c) { return c == u'\\' || c == u'/'; }

bool estLettre(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// "vandril" in any letter case, as Zomek tells a claims batch.
bool commenceParPrefixeLot(std::u16string_view argument)
{
    constexpr std::u16string_view PREFIXE = u"vandril";
    if (argument.size() < PREFIXE.size())
        return false;
    for (std::size_t i = 0; i < PREFIXE.size(); ++i) {
        char16_t c = argument[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != PREFIXE[i])
            return false;
    }
    return true;
}

std::u16string decimal(std::uint32_t valeur)
{
    std::u16string chiffres;
    do {
        // Digits are put in front as they come from the lowest: 1059 gives 9, 5, 0, then 1, and
        // ends as "1059"; the do-while still writes "0" for zero.
        chiffres.insert(chiffres.begin(), static_cast<char16_t>(u'0' + valeur % 10));
        valeur /= 10;
    } while (valeur != 0);
    return chiffres;
}
} // namespace

const std::error_category& categorieWindows()
{
    // One instance for the whole program, built on first use: error categories compare by address,
    // so every system_error must refer to this same object.
    static const CategorieWindows categorie;
    return categorie;
}

void echouer(std::uint32_t code, const char* contexte)
{
    throw std::system_error(static_cast<int>(code), categorieWindows(), contexte);
}

std::u16string cheminDepuisValeurParDefaut(std::uint32_t type, std::string_view octets)
{
    // An expandable string is refused as well: its variables would be expanded
    // by nobody, and the path would name a file that does not exist.
    if (type != REG_SZ || octets.size() % 2 != 0 || octets.size() < 4)
        echouer(ERROR_INVALID_DATA, "Chemin de Zomek invalide");
    // Bytes are paired little-endian: 43 00 3A 00 00 00 gives the units "C", ":" and NUL. The size
    // checks above leave at least two units, so back() below always has one to read.
    std::u16string unites(octets.size() / 2, u'\0');
    for (std::size_t i = 0; i < unites.size(); ++i)
        unites[i] = static_cast<char16_t>(static_cast<unsigned char>(octets[2 * i])
                                          | (static_cast<unsigned char>(octets[2 * i + 1]) << 8));
    if (unites.back() != u'\0')
        echouer(ERROR_INVALID_DATA, "Chemin de Zomek invalide");
    unites.pop_back();
    if (unites.find(u'\0') != std::u16string::npos)
        echouer(ERROR_INVALID_DATA, "Chemin de Zomek tronque par un NUL");
    return unites;
}

bool estCheminAbsoluWindows(std::u16string_view chemin)
{
    if (chemin.size() >= 3 && estLettre(chemin[0]) && chemin[1] == u':' && estSeparateur(chemin[2]))
        return true;
    if (chemin.size() >= 4 && chemin[0] == u'\\' && chemin[1] == u'\\' && (chemin[2] == u'?' || chemin[2] == u'.')
        && chemin[3] == u'\\')
        return true;
    // "\\server\share": two separators, a server name, a separator, a share name.
    if (chemin.size() < 2 || !estSeparateur(chemin[0]) || !estSeparateur(chemin[1]))
        return false;
    // "\\srv\share" and "//srv/share" pass. "\\srv", "\\srv\" and "\\\share" fail, as either the
    // server name or the share's first unit is missing.
    std::size_t i = 2;
    const std::size_t debutServeur = i;
    while (i < chemin.size() && !estSeparateur(chemin[i]))
        ++i;
    if (i == debutServeur || i == chemin.size())
        return false;
    ++i;
    return i < chemin.size() && !estSeparateur(chemin[i]);
}

void verifierCheminEtArguments(std::u16string_view chemin, std::u16string_view arguments,
                               bool (*estAbsolu)(std::u16string_view))
{
    // The view is given its length, 4, so that the NUL is one of the units searched. A quote is
    // refused because construireLigneCommande puts the path between quotes and decouper ends the
    // program name at the next quote.
    if (chemin.empty() || chemin.find_first_of(std::u16string_view(u"\"\r\n\0", 4)) != std::u16string_view::npos
        || !estAbsolu(chemin) || arguments.find(u'\0') != std::u16string_view::npos)
        echouer(ERROR_INVALID_PARAMETER, "Chemin ou arguments invalides");
}

std::u16string argumentsAbsolus(std::u16string_view arguments, bool (*estAbsolu)(std::u16string_view),
                                std::optional<std::u16string> (*cheminExistant)(std::u16string_view))
{
    // The tail as the client will split it, behind a program name of one unit.
    std::u16string ligne = u"x ";
    ligne += arguments;
    std::vector<std::u16string> liste = LigneCommandeWindows::decouper(ligne);
    // Drops the one-unit program name, leaving only the tail's arguments, each split by the
    // argument rules.
    liste.erase(liste.begin());
    constexpr std::size_t LONGUEUR_PREFIXE_LOT = 8; // "vandril" and its separator
    std::size_t fin = liste.size();
    if (fin > 0 && liste.back() == u"proxifie")
        --fin;
    bool change = false;
    for (std::size_t i = 0; i < fin; ++i) {
        std::u16string& argument = liste[i];
        // For "vandril" followed by at least two more units, the first eight units are kept as
        // they stand and only the rest is looked up as a path; "vandril=" alone is looked up
        // whole.
        const std::size_t debut =
            commenceParPrefixeLot(argument) && argument.size() > LONGUEUR_PREFIXE_LOT ? LONGUEUR_PREFIXE_LOT : 0;
        const std::u16string_view chemin = std::u16string_view(argument).substr(debut);
        if (chemin.empty() || estAbsolu(chemin))
            continue;
        if (const std::optional<std::u16string> absolu = cheminExistant(chemin)) {
            argument = argument.substr(0, debut) + *absolu;
            change = true;
        }
    }
    // Re-quoting only when something changed keeps an unchanged tail byte for byte, since the
    // received quoting may differ from what citer would produce.
    return change ? LigneCommandeWindows::joindre(liste) : std::u16string(arguments);
}

std::u16string construireLigneCommande(std::u16string_view chemin, std::u16string_view arguments)
{
    std::u16string ligne;
    ligne.reserve(chemin.size() + arguments.size() + 3);
    ligne += u'"';
    ligne += chemin;
    ligne += u'"';
    if (!arguments.empty()) {
        ligne += u' ';
        ligne += arguments;
    }
    // A line of exactly LONGUEUR_LIGNE_COMMANDE units is refused, so at most 32766 units pass.
    if (ligne.size() >= LONGUEUR_LIGNE_COMMANDE)
        echouer(ERROR_FILENAME_EXCED_RANGE, "Commande trop longue");
    return ligne;
}

std::u16string texteEchec(std::uint32_t code, std::u16string_view chemin, std::u16string_view texteSysteme)
{
    std::u16string texte = u"Impossible de lancer Zomek.\nVeuillez réparer ou réinstaller les clients Quorvane.";
    if (!chemin.empty()) {
        texte += u"\n\nProgramme : ";
        texte += chemin;
    }
    texte += u"\n\nErreur Windows ";
    texte += decimal(code);
    texte += u" : ";
    texte += texteSysteme;
    return texte;
}

std::u16string ligneJournal(std::u16string_view texte)
{
    std::u16string ligne;
    bool coupure = false;
    // Any run of line breaks becomes one space, and breaks at the start or the end give none:
    // "a\r\n\r\nb\n" becomes "a b".
    for (const char16_t c : texte) {
        if (c == u'\n' || c == u'\r') {
            coupure = true;
            continue;
        }
        if (coupure && !ligne.empty())
            ligne += u' ';
        coupure = false;
        ligne += c;
    }
    return ligne;
}

int codeDeSortie(std::uint32_t code)
{
    return code <= 255 ? static_cast<int>(code) : 255;
}

bool memeFichier(const IdentiteFichier& a, const IdentiteFichier& b)
{
    return a.volume == b.volume && a.index == b.index;
}
} // namespace CoeurLanceur
