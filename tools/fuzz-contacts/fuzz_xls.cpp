/*
 * libFuzzer hook feeding each input to the XLS contact-file target.
 */
#include "CiblesFuzzContacts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille)
{
    return fuzzerFichierXls(octets, taille);
}
