// ZomekLanceur: starts the registered Zomek with the launcher's own command-line
// tail and ends at once; a failure is shown once and becomes the exit code.
#include "../Lanceur.h"
#include "../coeur/CodesWindows.h"

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR queueLigneCommande, int)
{
    const std::wstring queue = queueLigneCommande != nullptr ? queueLigneCommande : L"";
    const std::uint32_t code =
        executerLanceur([&queue] { return std::u16string(queue.begin(), queue.end()); });
    return static_cast<int>(code);
}
