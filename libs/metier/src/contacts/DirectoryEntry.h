#pragma once

#include <QtGlobal>

#include <array>
#include <string>

namespace YExcel {

// One 128-byte entry of a compound file's directory.
struct DirectoryEntry
{
    enum ObjectType : quint8 { Unused = 0, Storage = 1, Stream = 2, Root = 5 };
    static constexpr qint32 kNoEntry = -1;
    static constexpr int kSize = 128;

    std::array<char16_t, 32> name {};
    quint16 nameLength = 0;     // in bytes, with the terminating zero
    quint8 objectType = Unused;
    quint8 colour = 0;
    qint32 leftSibling = kNoEntry;
    qint32 rightSibling = kNoEntry;
    qint32 child = kNoEntry;
    std::array<quint8, 16> classId {};
    quint32 stateBits = 0;
    quint32 creationTimeLow = 0;
    quint32 creationTimeHigh = 0;
    quint32 modifiedTimeLow = 0;
    quint32 modifiedTimeHigh = 0;
    qint32 startSector = -2;
    quint32 streamSize = 0;     // low 32 bits

    // The name up to its terminator, never past the 32 units of the field.
    std::u16string Name() const;
    // A free slot of the directory: no object, or no name.
    bool IsFree() const;
    void Read(const char* bytes);
};

} // namespace YExcel
