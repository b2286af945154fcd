/*
 * Implements the Plateforme.h steps for Linux: paths are UTF-8 bytes, an absolute path starts with
 * '/', the launcher's own file comes from /proc/self/exe, and a program passes only with a 64-bit
 * ELF header. The client is started with posix_spawn from the command line split by Windows rules,
 * with its standard streams on /dev/null and no other descriptor inherited. Failures are thrown
 * through echouerErrno or echouer, and several steps first ask panneEssai so that the test build
 * can force a failure there. The failure text goes to standard error and to one syslog line.
 */
#include "../Plateforme.h"

#include "../coeur/CodesWindows.h"
#include "../coeur/LigneCommandeWindows.h"
#include "ErreursPosix.h"
#include "Utf8.h"

#include <cerrno>
#include <cstdio>
#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

extern char** environ;

CheminNatif cheminNatif(std::u16string_view chemin)
{
    return Utf8::encoder(chemin);
}

bool estCheminAbsolu(std::u16string_view chemin)
{
    // Only a leading '/' counts, so "./x" or "~/x" are relative and may be looked up by
    // cheminExistant.
    return !chemin.empty() && chemin.front() == u'/';
}

std::optional<std::u16string> cheminExistant(std::u16string_view relatif)
{
    std::string dossier(CoeurLanceur::TAILLE_CHEMIN_LANCEUR, '\0');
    // A working folder longer than the buffer, or one that was removed, makes getcwd fail. The
    // argument then stays as received, as for every other nullopt here.
    if (::getcwd(dossier.data(), dossier.size()) == nullptr)
        return std::nullopt;
    dossier.resize(std::char_traits<char>::length(dossier.c_str()));
    std::optional<std::u16string> absolu = Utf8::decoder(dossier);
    if (!absolu)
        return std::nullopt;
    // getcwd gives at least "/", so back() has a unit. A working folder "/home/u" with "a.txt"
    // gives "/home/u/a.txt"; a working folder "/" gives "/a.txt".
    if (absolu->back() != u'/')
        *absolu += u'/';
    *absolu += relatif;
    struct stat etat {};
    // stat follows links and accepts a file or a folder. Any failure, a missing entry or a denied
    // search, keeps the argument unchanged.
    if (::stat(Utf8::encoder(*absolu).c_str(), &etat) != 0)
        return std::nullopt;
    return absolu;
}

CheminNatif cheminDuLanceur()
{
    std::string tampon(CoeurLanceur::TAILLE_CHEMIN_LANCEUR, '\0');
    ssize_t longueur = ::readlink("/proc/self/exe", tampon.data(), tampon.size());
    // The test hook is read after the real call, so that "plein" can replace its result with a
    // full buffer and reach the check below.
    const int panne = panneEssai("chemin-lanceur");
    if (panne == PANNE_TAMPON_PLEIN)
        longueur = static_cast<ssize_t>(tampon.size());
    else if (panne != 0)
        echouerErrno(panne, "Chemin du lanceur");
    if (longueur < 0)
        echouerErrno(errno, "Chemin du lanceur");
    // A full buffer may hold a cut path, which could name another file.
    if (static_cast<std::size_t>(longueur) >= tampon.size())
        CoeurLanceur::echouer(ERROR_INSUFFICIENT_BUFFER, "Chemin du lanceur");
    tampon.resize(static_cast<std::size_t>(longueur));
    return tampon;
}

void verifierTypeProgramme(const CheminNatif& programme)
{
    constexpr const char* CONTEXTE = "Format du programme";
    if (const int panne = panneEssai("format"))
        echouerErrno(panne, CONTEXTE);
    // Unlike HandleFichier's O_PATH handle, this one needs read permission, so an unreadable
    // program fails here with ERROR_ACCESS_DENIED.
    const int descripteur = ::open(programme.c_str(), O_RDONLY | O_CLOEXEC);
    if (descripteur < 0)
        echouerErrno(errno, CONTEXTE);
    unsigned char entete[sizeof(Elf64_Ehdr)] = {};
    std::size_t lus = 0;
    // Reads until the 64 bytes of an Elf64_Ehdr are in or the file ends; a shorter file leaves lus
    // below that size and is refused.
    while (lus < sizeof entete) {
        const ssize_t n = ::read(descripteur, entete + lus, sizeof entete - lus);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int numero = errno;
            ::close(descripteur);
            echouerErrno(numero, CONTEXTE);
        }
        if (n == 0)
            break;
        lus += static_cast<std::size_t>(n);
    }
    ::close(descripteur);

    // A 64-bit ELF program, position-independent (ET_DYN) or not; a 32-bit one,
    // a script or any other file is not a 64-bit program.
    bool programme64 = lus == sizeof entete && entete[EI_MAG0] == ELFMAG0 && entete[EI_MAG1] == ELFMAG1
                       && entete[EI_MAG2] == ELFMAG2 && entete[EI_MAG3] == ELFMAG3
                       && entete[EI_CLASS] == ELFCLASS64;
    if (programme64) {
        // e_type is the two bytes at offsets 16 and 17, in the file's own byte order: a
        // little-endian ET_DYN reads 3, 0 and gives type 3.
        const unsigned typeBas = entete[EI_DATA] == ELFDATA2MSB ? entete[17] : entete[16];
        const unsigned typeHaut = entete[EI_DATA] == ELFDATA2MSB ? entete[16] : entete[17];
        const unsigned type = typeBas | (typeHaut << 8);
        programme64 = (entete[EI_DATA] == ELFDATA2LSB || entete[EI_DATA] == ELFDATA2MSB)
                      && (type == ET_EXEC || type == ET_DYN);
    }
    if (!programme64)
        CoeurLanceur::echouer(ERROR_BAD_EXE_FORMAT, "Un client 64 bits est requis");
}

namespace
{
// Owns the spawn's file actions, so they are destroyed on every exit from creerProcessus, the
// throws of echouerErrno included.
class ActionsFichiers
{
public:
    ActionsFichiers() { ::posix_spawn_file_actions_init(&m_actions); }
    ~ActionsFichiers() { ::posix_spawn_file_actions_destroy(&m_actions); }
    ActionsFichiers(const ActionsFichiers&) = delete;
    ActionsFichiers& operator=(const ActionsFichiers&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};
} // namespace

void creerProcessus(const CheminNatif& programme, std::u16string ligneCommande)
{
    constexpr const char* CONTEXTE = "Creation du processus Zomek";
    const int panne = panneEssai("creation");
    if (panne != 0)
        echouerErrno(panne, CONTEXTE);
    // This forced exception is not a system_error, so executerLanceur reports it as
    // ERROR_NOT_ENOUGH_MEMORY.
    if (panneEssai("exception") != 0)
        throw std::runtime_error("panne d'essai");

    // The client receives the line as a Windows program would split it.
    std::vector<std::string> arguments;
    for (const std::u16string& argument : LigneCommandeWindows::decouper(ligneCommande))
        arguments.push_back(Utf8::encoder(argument));
    // argv points into the strings of arguments, which must stay alive and unchanged until
    // posix_spawn has run. The final nullptr ends the list.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // No descriptor of the launcher's reaches the client, its standard streams
    // included: they lead nowhere, as a windowless Windows process's do.
    ActionsFichiers actions;
    // These functions return the error number instead of setting errno, so each result is kept in
    // erreur and the first failure skips the rest.
    int erreur = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (erreur == 0)
        erreur = ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    if (erreur == 0)
        erreur = ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    if (erreur == 0)
        erreur = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (erreur != 0)
        echouerErrno(erreur, CONTEXTE);

    // posix_spawn reports a failed exec itself; the launcher keeps nothing of
    // the child and does not wait for it.
    pid_t pid = 0;
    // argv[0] is the path taken from the quoted start of the line, and the launcher's whole
    // environment passes to the child.
    erreur = ::posix_spawn(&pid, programme.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (erreur != 0)
        echouerErrno(erreur, CONTEXTE);
}

std::u16string texteSysteme(std::uint32_t code)
{
    // Our own texts for the codes the launcher can meet; none for others.
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
        return u"Fichier introuvable.\n";
    case ERROR_PATH_NOT_FOUND:
        return u"Chemin introuvable : un élément du chemin n'est pas un dossier ou n'existe pas.\n";
    case ERROR_ACCESS_DENIED:
        return u"Accès refusé.\n";
    case ERROR_NOT_ENOUGH_MEMORY:
        return u"Mémoire insuffisante pour mener l'opération à bien.\n";
    case ERROR_INVALID_DATA:
        return u"Données invalides.\n";
    case ERROR_INVALID_PARAMETER:
        return u"Paramètre invalide.\n";
    case ERROR_INSUFFICIENT_BUFFER:
        return u"La zone prévue pour le résultat est trop petite.\n";
    case ERROR_BAD_EXE_FORMAT:
        return u"Ce fichier n'est pas un programme 64 bits que ce système peut exécuter.\n";
    case ERROR_FILENAME_EXCED_RANGE:
        return u"Nom de fichier ou commande trop long.\n";
    case ERROR_MORE_DATA:
        return u"Les données dépassent la place prévue pour les recevoir.\n";
    case ERROR_CIRCULAR_DEPENDENCY:
        return u"Dépendance circulaire : le programme se désigne lui-même.\n";
    default:
        // An unknown code gives an empty text, so the failure text ends right after the code's
        // number and " : ".
        return {};
    }
}

void afficherEchec(const std::u16string& texte)
{
    // The box: its title and text on standard error.
    std::string boite = Utf8::encoder(CoeurLanceur::TITRE_ECHEC);
    boite += '\n';
    boite += Utf8::encoder(texte);
    if (boite.back() != '\n')
        boite += '\n';
    std::fwrite(boite.data(), 1, boite.size(), stderr);
    std::fflush(stderr);

    // The debug output: one line of the system log.
    const std::string ligne = Utf8::encoder(CoeurLanceur::ligneJournal(texte));
    ::openlog("ZomekLanceur", LOG_PID, LOG_USER);
    ::syslog(LOG_ERR, "%s", ligne.c_str());
    ::closelog();
}
