#include "LigneCommandeWindows.h"

namespace LigneCommandeWindows
{
namespace
{
bool estBlanc(char16_t c) { return c == u' ' || c == u'\t'; }
} // namespace

std::vector<std::u16string> decouper(std::u16string_view ligne)
{
    std::vector<std::u16string> arguments;
    std::size_t i = 0;

    // The program name knows no escapes: a path cannot hold a quote.
    std::u16string programme;
    if (i < ligne.size() && ligne[i] == u'"') {
        ++i;
        while (i < ligne.size() && ligne[i] != u'"')
            programme += ligne[i++];
        if (i < ligne.size())
            ++i;
    } else {
        while (i < ligne.size() && !estBlanc(ligne[i]))
            programme += ligne[i++];
    }
    arguments.push_back(std::move(programme));

    for (;;) {
        while (i < ligne.size() && estBlanc(ligne[i]))
            ++i;
        if (i >= ligne.size())
            break;
        std::u16string argument;
        bool entreGuillemets = false;
        while (i < ligne.size() && (entreGuillemets || !estBlanc(ligne[i]))) {
            if (ligne[i] == u'\\') {
                std::size_t barres = 0;
                while (i < ligne.size() && ligne[i] == u'\\') {
                    ++barres;
                    ++i;
                }
                if (i < ligne.size() && ligne[i] == u'"') {
                    argument.append(barres / 2, u'\\');
                    if (barres % 2 == 1) {
                        argument += u'"';
                        ++i;
                    }
                    // An even run leaves the quote to the code below, as a delimiter.
                } else {
                    argument.append(barres, u'\\');
                }
                continue;
            }
            if (ligne[i] == u'"') {
                if (entreGuillemets && i + 1 < ligne.size() && ligne[i + 1] == u'"') {
                    // Two quotes inside a quoted part stand for one, and the part goes on.
                    argument += u'"';
                    i += 2;
                } else {
                    entreGuillemets = !entreGuillemets;
                    ++i;
                }
                continue;
            }
            argument += ligne[i++];
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::u16string citer(std::u16string_view argument)
{
    if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string_view::npos)
        return std::u16string(argument);
    std::u16string cite = u"\"";
    std::size_t barres = 0;
    for (const char16_t c : argument) {
        if (c == u'\\') {
            ++barres;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; others stay as they are.
        if (c == u'"')
            cite.append(2 * barres + 1, u'\\');
        else
            cite.append(barres, u'\\');
        barres = 0;
        cite += c;
    }
    // The closing quote must not be escaped by trailing backslashes.
    cite.append(2 * barres, u'\\');
    cite += u'"';
    return cite;
}

std::u16string joindre(const std::vector<std::u16string>& arguments)
{
    std::u16string queue;
    for (const std::u16string& argument : arguments) {
        if (&argument != &arguments.front())
            queue += u' ';
        queue += citer(argument);
    }
    return queue;
}
} // namespace LigneCommandeWindows
