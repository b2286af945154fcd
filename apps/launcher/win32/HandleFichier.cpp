/*
 * Holds an open handle to a program file, opened for attribute reading only and shared for
 * reading, and closed on destruction. identifier gives the file's identity as its volume serial
 * number plus its 64-bit file index.
 */
#include "../HandleFichier.h"

#include "../coeur/CodesWindows.h"

HandleFichier::HandleFichier(const CheminNatif& chemin)
{
    m_handle = ::CreateFileW(chemin.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    if (m_handle == INVALID_HANDLE_VALUE)
        CoeurLanceur::echouer(::GetLastError(), "Ouverture du programme");
}

HandleFichier::~HandleFichier()
{
    ::CloseHandle(m_handle);
}

CoeurLanceur::IdentiteFichier HandleFichier::identifier() const
{
    BY_HANDLE_FILE_INFORMATION informations;
    ::ZeroMemory(&informations, sizeof informations);
    // The information structure is zeroed first. A failed call ends through echouer with the
    // system error code.
    if (!::GetFileInformationByHandle(m_handle, &informations))
        CoeurLanceur::echouer(::GetLastError(), "Identification du programme");
    // File index: high word shifted left 32 bits, ORed with the low word.
    return {informations.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(informations.nFileIndexHigh) << 32) | informations.nFileIndexLow};
}
