#pragma once

// A Windows command line is one string that the started program splits into
// its arguments by fixed rules (blanks separate, double quotes group, and
// backslashes escape only the quotes they precede). Where the launcher is not a
// Windows program it receives its arguments already split: it rebuilds the
// command-line tail with this quoting, and the start splits the whole line back
// by the same rules, so that the client receives exactly what was given.
#include <string>
#include <string_view>
#include <vector>

namespace LigneCommandeWindows
{
// Splits a whole command line; the first element is the program name, which
// ends at the next quote when it starts with one, else at the first blank.
std::vector<std::u16string> decouper(std::u16string_view ligne);

// One argument in the form that decouper() gives back unchanged.
std::u16string citer(std::u16string_view argument);

// The arguments quoted and joined by single spaces: a command-line tail.
std::u16string joindre(const std::vector<std::u16string>& arguments);
} // namespace LigneCommandeWindows
