#pragma once

#include "Plateforme.h"

// One file opened only to tell which file it is; closed on every path, normal
// or exceptional.
class HandleFichier
{
public:
    explicit HandleFichier(const CheminNatif& chemin);
    ~HandleFichier();
    HandleFichier(const HandleFichier&) = delete;
    HandleFichier& operator=(const HandleFichier&) = delete;

    CoeurLanceur::IdentiteFichier identifier() const;

private:
#ifdef _WIN32
    void* m_handle;
#else
    int m_descripteur;
#endif
};
