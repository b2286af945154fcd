#include "../HandleFichier.h"

#include "ErreursPosix.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

HandleFichier::HandleFichier(const CheminNatif& chemin)
{
    if (const int panne = panneEssai("ouverture"))
        echouerErrno(panne, "Ouverture du programme");
    // O_PATH: opened to be identified only, as a handle with no right but its
    // attributes; the file's permissions do not matter here.
    m_descripteur = ::open(chemin.c_str(), O_PATH | O_CLOEXEC);
    if (m_descripteur < 0)
        echouerErrno(errno, "Ouverture du programme");
}

HandleFichier::~HandleFichier()
{
    ::close(m_descripteur);
}

CoeurLanceur::IdentiteFichier HandleFichier::identifier() const
{
    if (const int panne = panneEssai("identification"))
        echouerErrno(panne, "Identification du programme");
    struct stat etat = {};
    if (::fstat(m_descripteur, &etat) != 0)
        echouerErrno(errno, "Identification du programme");
    return {static_cast<std::uint64_t>(etat.st_dev), static_cast<std::uint64_t>(etat.st_ino)};
}
