#pragma once

// What the launcher asks of the system it runs on, one function per step; each
// platform's folder (linux/, win32/) implements all of them. Failures are thrown
// as system errors of CoeurLanceur::categorieWindows() carrying Windows codes.
#include "coeur/CoeurLanceur.h"

#include <optional>
#include <string>
#include <string_view>

// A path as the system's calls take it: UTF-16 on Windows, bytes elsewhere.
#ifdef _WIN32
using CheminNatif = std::wstring;
#else
using CheminNatif = std::string;
#endif

CheminNatif cheminNatif(std::u16string_view chemin);

// The client's registered path; the registration is released on every path.
std::u16string lireCheminClient();

// The platform's own rule for an absolute path.
bool estCheminAbsolu(std::u16string_view chemin);

// The absolute form of a path relative to the launcher's working folder, when
// it names an existing file or folder there.
std::optional<std::u16string> cheminExistant(std::u16string_view relatif);

// The running launcher's own file.
CheminNatif cheminDuLanceur();

// Refuses anything but a 64-bit program (ERROR_BAD_EXE_FORMAT).
void verifierTypeProgramme(const CheminNatif& programme);

// Starts the program with the whole command line (program name first) and
// returns without waiting; nothing of the launcher's handles reaches it.
void creerProcessus(const CheminNatif& programme, std::u16string ligneCommande);

// The system's own text for a code, or nothing when it has none.
std::u16string texteSysteme(std::uint32_t code);

// Shows the failure box (title TITRE_ECHEC) and writes the debug output.
void afficherEchec(const std::u16string& texte);
