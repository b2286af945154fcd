/*
 * libFuzzer hooks for the XML input target, using the exchange targets' one-time process setup.
 */
#include "CiblesFuzzAutomatisation.h"
#include "CiblesFuzzEchanges.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    preparerProcessusFuzz();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille)
{
    return fuzzerEntreeXml(octets, taille);
}
