#pragma once

#include <cstddef>
#include <cstdint>

// Entry points of the contact-file fuzz targets: each reads the bytes given as
// a contact file from start to end. The libFuzzer programs call them, and the
// corpus replay test runs them on every committed input in the normal build.
int fuzzerFichierXls(const uint8_t* octets, size_t taille);
int fuzzerFichierCsv(const uint8_t* octets, size_t taille);
