#pragma once

// The median of a benchmark's rounds (the mean of the two middle ones for an
// even count; 0 without any round).

#include <algorithm>
#include <vector>

inline double mediane(std::vector<double> valeurs)
{
    std::sort(valeurs.begin(), valeurs.end());
    const size_t n = valeurs.size();
    return n == 0 ? 0.0 : (n % 2 ? valeurs[n / 2] : (valeurs[n / 2 - 1] + valeurs[n / 2]) / 2);
}
