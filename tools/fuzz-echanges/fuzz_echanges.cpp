#include "CiblesFuzzEchanges.h"

// One program per entry point: CIBLE_FUZZ names it (see CMakeLists.txt).
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    preparerProcessusFuzz();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille)
{
    return CIBLE_FUZZ(octets, taille);
}
