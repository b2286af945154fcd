// The client's registration: the "App Paths" key of "Zomek.exe" in the 64-bit
// view of the machine's registry, read from this 32-bit process.
#include "../Plateforme.h"
#include "../coeur/CodesWindows.h"

#include <string>
#include <string_view>

namespace
{
// Opened under HKEY_LOCAL_MACHINE, and the key's default value holds the program's path.
constexpr const wchar_t* CLE_CLIENT = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Zomek.exe";

// Closes the key when it leaves scope. Copying is deleted so that a key is closed only once.
class CleOuverte
{
public:
    explicit CleOuverte(HKEY cle) : m_cle(cle) {}
    ~CleOuverte() { ::RegCloseKey(m_cle); }
    CleOuverte(const CleOuverte&) = delete;
    CleOuverte& operator=(const CleOuverte&) = delete;
    HKEY get() const { return m_cle; }

private:
    HKEY m_cle;
};

std::u16string lireValeurParDefaut(HKEY cle)
{
    // The buffer is sized in bytes by TAILLE_VALEUR_OCTETS and held as wide characters.
    std::wstring tampon(CoeurLanceur::TAILLE_VALEUR_OCTETS / sizeof(wchar_t), L'\0');
    DWORD type = 0;
    // In-out value: capacity on the way in, bytes actually written on the way out. Only that many
    // bytes are passed on.
    DWORD taille = static_cast<DWORD>(CoeurLanceur::TAILLE_VALEUR_OCTETS);
    const LSTATUS resultat =
        ::RegQueryValueExW(cle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(tampon.data()), &taille);
    if (resultat != ERROR_SUCCESS)
        CoeurLanceur::echouer(static_cast<std::uint32_t>(resultat), "Lecture du chemin de Zomek");
    return CoeurLanceur::cheminDepuisValeurParDefaut(
        type, std::string_view(reinterpret_cast<const char*>(tampon.data()), taille));
}
} // namespace

std::u16string lireCheminClient()
{
    HKEY cle = nullptr;
    const LSTATUS resultat =
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, CLE_CLIENT, 0, KEY_WOW64_64KEY | KEY_QUERY_VALUE, &cle);
    if (resultat != ERROR_SUCCESS)
        CoeurLanceur::echouer(static_cast<std::uint32_t>(resultat), "Enregistrement de Zomek absent ou inaccessible");
    // Wrapped only after a successful open, so the destructor never closes a handle that was not
    // opened.
    const CleOuverte ouverte(cle);
    return lireValeurParDefaut(ouverte.get());
}
