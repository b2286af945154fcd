#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What a test can see of the process's memory once it is given back.
//
// Secrets: while armed, every block the process frees (through free, realloc
// or OpenSSL's allocator) is searched for the watched byte patterns before it
// goes back to the allocator; a block that still holds one is a secret left
// behind unwiped, readable by whatever gets that memory next.
//
// OpenSSL's memory: while armed, a block OpenSSL frees is filled with a
// pattern and kept aside; when disarmed, a block whose pattern changed was
// written after it was freed (something still held it), which neither
// AddressSanitizer (OpenSSL is not instrumented) nor glibc notices.
//
// The watch links into one test program only (it replaces the allocator's
// free and realloc there); installer() must run at the top of main, before
// anything allocates through OpenSSL.
namespace SurveillanceLiberations
{
// Hooks OpenSSL's allocator; false when it had already allocated.
bool installer();

// Starts watching; at most four patterns of at most 256 bytes each.
void armer(const QList<QByteArray>& motifs);
struct Bilan
{
    int blocsAvecSecret = 0;      // freed blocks holding a watched pattern
    int blocsEcritsApres = 0;     // OpenSSL blocks written after being freed
    QString details;              // sizes of the offending blocks, for the log
};
// While armed: whether OpenSSL has freed this block since armer().
bool libereParOpenSSL(const void* bloc);
// Stops watching and tells what was seen since armer().
Bilan desarmer();
} // namespace SurveillanceLiberations
