#pragma once

// The launcher's steps, the same on every platform over Plateforme.h.
#include <cstdint>
#include <functional>
#include <string>

// Reads the registration, then the arguments (read only once the path is known,
// so that a failure to read them names the program), starts the client and
// returns 0; a failure returns signalerEchec's code.
std::uint32_t executerLanceur(const std::function<std::u16string()>& lireArguments);

void lancerClient(const std::u16string& chemin, const std::u16string& arguments);

// Shows the failure once and returns its code; never throws.
std::uint32_t signalerEchec(std::uint32_t code, const std::u16string& chemin);
