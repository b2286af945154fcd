#pragma once

#include <cstdint>

// The system's errno values told in the Windows codes that the launcher reports.
std::uint32_t codeWindowsDepuisErrno(int numero);
[[noreturn]] void echouerErrno(int numero, const char* contexte);

// The test variant of the launcher can be told to fail at one step with a given
// errno (QUORVANE_LANCEUR_PANNE="step:ERRNO"), for the failures that a test
// cannot cause with real files, such as a file that root cannot read. The
// program that is installed has no such entry.
inline constexpr int PANNE_TAMPON_PLEIN = -1;
#ifdef QUORVANE_LANCEUR_ESSAI
int panneEssai(const char* etape);
#else
inline int panneEssai(const char*) { return 0; }
#endif
