/*
 * Translates errno values into the Windows codes the launcher reports and throws them through
 * CoeurLanceur::echouer. In the test build, panneEssai reads QUORVANE_LANCEUR_PANNE and hands a
 * step its forced errno.
 */
#include "ErreursPosix.h"

#include "../coeur/CodesWindows.h"
#include "../coeur/CoeurLanceur.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

std::uint32_t codeWindowsDepuisErrno(int numero)
{
    switch (numero) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: // Windows refuses to open a folder as a file with this code too.
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    default:
        // Every other value, EIO, ELOOP and ETXTBSY among them, becomes ERROR_GEN_FAILURE (31).
        return ERROR_GEN_FAILURE;
    }
}

void echouerErrno(int numero, const char* contexte)
{
    CoeurLanceur::echouer(codeWindowsDepuisErrno(numero), contexte);
}

#ifdef QUORVANE_LANCEUR_ESSAI
int panneEssai(const char* etape)
{
    const char* panne = std::getenv("QUORVANE_LANCEUR_PANNE");
    if (panne == nullptr)
        return 0;
    const std::string_view texte(panne);
    const std::size_t deuxPoints = texte.find(':');
    // The text before the colon must equal the step exactly. An absent variable, no colon or
    // another step means no failure (0).
    if (deuxPoints == std::string_view::npos || texte.substr(0, deuxPoints) != etape)
        return 0;
    const std::string_view nom = texte.substr(deuxPoints + 1);
    struct Nom
    {
        std::string_view nom;
        int numero;
    };
    // "plein" gives PANNE_TAMPON_PLEIN, -1, a value no errno takes, which cheminDuLanceur reads as
    // a full buffer.
    static constexpr Nom noms[] = {{"EACCES", EACCES}, {"EIO", EIO},         {"ENOMEM", ENOMEM},
                                   {"ENOENT", ENOENT}, {"ELOOP", ELOOP},     {"EPERM", EPERM},
                                   {"ETXTBSY", ETXTBSY}, {"plein", PANNE_TAMPON_PLEIN}};
    for (const Nom& n : noms)
        if (n.nom == nom)
            return n.numero;
    // An unknown name after the colon still makes the step fail, with EIO.
    return EIO;
}
#endif
