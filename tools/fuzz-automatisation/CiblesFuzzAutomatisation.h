#pragma once

#include <cstddef>
#include <cstdint>

// Entry point of the fuzz target of the automation's input files: the bytes
// are an input XML file, read into the parameter map as a run reads it, then
// through every typed read and every builder of the business objects. A coded
// exception is a normal outcome; a crash, a leak, a hang, a huge allocation or
// a path of the file resolved outside the file's folder is a fault. The
// libFuzzer program calls it, and the corpus replay test runs it on every
// committed input in the normal build.
int fuzzerEntreeXml(const uint8_t* octets, size_t taille);
