#pragma once

// The median of a benchmark's rounds (the mean of the two middle ones for an
// even count; 0 without any round).

#include <algorithm>
#include <cstdio>
#include <vector>

inline double mediane(std::vector<double> valeurs)
{
    std::sort(valeurs.begin(), valeurs.end());
    const size_t n = valeurs.size();
    return n == 0 ? 0.0 : (n % 2 ? valeurs[n / 2] : (valeurs[n / 2 - 1] + valeurs[n / 2]) / 2);
}

// "measure   median unit [min-max]", at once on the terminal; nothing
// without any value.
inline void afficherMediane(const char* mesure, const std::vector<double>& valeurs, const char* unite = "ms")
{
    if (valeurs.empty())
        return;
    const auto [min, max] = std::minmax_element(valeurs.begin(), valeurs.end());
    std::printf("%-52s %8.1f %s [%.1f-%.1f]\n", mesure, mediane(valeurs), unite, *min, *max);
    std::fflush(stdout);
}
