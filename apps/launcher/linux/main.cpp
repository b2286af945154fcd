// ZomekLanceur: starts the registered Zomek with the launcher's own arguments
// and ends at once; a failure is shown once and becomes the exit code.
#include "../Lanceur.h"
#include "../coeur/CodesWindows.h"
#include "../coeur/CoeurLanceur.h"
#include "../coeur/LigneCommandeWindows.h"
#include "Utf8.h"

#include <vector>

int main(int argc, char* argv[])
{
    const std::uint32_t code = executerLanceur([argc, argv] {
        // A Windows launcher hands its command-line tail on as it is; here the
        // arguments come split and are quoted back into one tail.
        std::vector<std::u16string> arguments;
        for (int i = 1; i < argc; ++i) {
            std::optional<std::u16string> argument = Utf8::decoder(argv[i]);
            if (!argument)
                CoeurLanceur::echouer(ERROR_INVALID_PARAMETER, "Chemin ou arguments invalides");
            arguments.push_back(std::move(*argument));
        }
        return LigneCommandeWindows::joindre(arguments);
    });
    return CoeurLanceur::codeDeSortie(code);
}
