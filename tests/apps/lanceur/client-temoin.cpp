// Stands in for Zomek when the launcher is tested: records what it was started
// with, then ends at once or, when QUORVANE_TEMOIN_ATTENTE names a file, keeps
// running until that file exists.
//
// The record (QUORVANE_TEMOIN_JOURNAL) is written whole, then renamed into place:
//     pid <n>
//     dossier <hex>          current folder
//     argument <hex>         one line per argv entry, argv[0] first
//     variable <hex>|absente QUORVANE_TEMOIN_VARIABLE as inherited
//     descripteur <n> <hex>  every open descriptor and what it leads to
// On release it creates the record's name + ".fin".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
std::string hex(const std::string& octets)
{
    static const char chiffres[] = "0123456789abcdef";
    std::string texte;
    for (const unsigned char c : octets) {
        texte += chiffres[c >> 4];
        texte += chiffres[c & 0xF];
    }
    return texte.empty() ? "-" : texte;
}

std::string lien(const std::string& chemin)
{
    char cible[4096];
    const ssize_t n = ::readlink(chemin.c_str(), cible, sizeof cible);
    return n < 0 ? std::string() : std::string(cible, static_cast<std::size_t>(n));
}
} // namespace

int main(int argc, char* argv[])
{
    const char* journal = std::getenv("QUORVANE_TEMOIN_JOURNAL");
    if (journal == nullptr)
        return 3;

    std::string record = "pid " + std::to_string(::getpid()) + "\n";
    char dossier[4096];
    record += "dossier " + hex(::getcwd(dossier, sizeof dossier) ? dossier : "") + "\n";
    for (int i = 0; i < argc; ++i)
        record += "argument " + hex(argv[i]) + "\n";
    const char* variable = std::getenv("QUORVANE_TEMOIN_VARIABLE");
    record += "variable " + (variable ? hex(variable) : std::string("absente")) + "\n";

    if (DIR* descripteurs = ::opendir("/proc/self/fd")) {
        const int propre = ::dirfd(descripteurs);
        while (const dirent* entree = ::readdir(descripteurs)) {
            const std::string nom = entree->d_name;
            if (nom == "." || nom == ".." || nom == std::to_string(propre))
                continue;
            record += "descripteur " + nom + " " + hex(lien("/proc/self/fd/" + nom)) + "\n";
        }
        ::closedir(descripteurs);
    }

    const std::string provisoire = std::string(journal) + ".part";
    FILE* fichier = std::fopen(provisoire.c_str(), "w");
    if (fichier == nullptr)
        return 4;
    std::fwrite(record.data(), 1, record.size(), fichier);
    std::fclose(fichier);
    std::rename(provisoire.c_str(), journal);

    if (const char* attente = std::getenv("QUORVANE_TEMOIN_ATTENTE")) {
        // A minute at most, so that a failed test leaves nothing running.
        for (int i = 0; i < 3000 && ::access(attente, F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (FILE* fin = std::fopen((std::string(journal) + ".fin").c_str(), "w"))
            std::fclose(fin);
    }
    return 0;
}
