#include "Lanceur.h"

#include "HandleFichier.h"
#include "Plateforme.h"
#include "coeur/CodesWindows.h"

#include <exception>
#include <system_error>

std::uint32_t executerLanceur(const std::function<std::u16string()>& lireArguments)
{
    std::u16string chemin;
    try {
        chemin = lireCheminClient();
        // Zomek works in its own folder: paths relative to this one are made absolute.
        const std::u16string arguments =
            CoeurLanceur::argumentsAbsolus(lireArguments(), estCheminAbsolu, cheminExistant);
        lancerClient(chemin, arguments);
        return 0;
    } catch (const std::system_error& erreur) {
        return signalerEchec(static_cast<std::uint32_t>(erreur.code().value()), chemin);
    } catch (const std::exception&) {
        return signalerEchec(ERROR_NOT_ENOUGH_MEMORY, chemin);
    }
}

void lancerClient(const std::u16string& chemin, const std::u16string& arguments)
{
    CoeurLanceur::verifierCheminEtArguments(chemin, arguments, estCheminAbsolu);
    std::u16string ligne = CoeurLanceur::construireLigneCommande(chemin, arguments);

    const CheminNatif programme = cheminNatif(chemin);
    const HandleFichier client(programme);
    const HandleFichier lanceur(cheminDuLanceur());
    // Whatever the path or link, a registration that leads back here would start
    // the launcher again and again.
    if (CoeurLanceur::memeFichier(client.identifier(), lanceur.identifier()))
        CoeurLanceur::echouer(ERROR_CIRCULAR_DEPENDENCY, "Le lanceur se designe lui-meme");

    verifierTypeProgramme(programme);
    creerProcessus(programme, std::move(ligne));
}

std::uint32_t signalerEchec(std::uint32_t code, const std::u16string& chemin)
{
    try {
        afficherEchec(CoeurLanceur::texteEchec(code, chemin, texteSysteme(code)));
    } catch (...) {
        // Out of memory while writing the text: the exit code still tells.
    }
    return code;
}
