#pragma once

#include <QtGlobal>

#include <array>

namespace YExcel {

// The 512-byte header that opens a compound file, as read, little-endian.
struct CompoundFileHeader
{
    static constexpr quint64 kSignature = 0xE11AB1A1E011CFD0ULL;
    static constexpr int kHeaderDifatEntries = 109;

    quint64 signature = 0;
    std::array<quint8, 16> classId {};
    quint16 minorVersion = 0;
    quint16 majorVersion = 0;
    quint16 byteOrder = 0;
    quint16 sectorShift = 0;
    quint16 miniSectorShift = 0;
    quint32 directorySectorCount = 0;
    quint32 fatSectorCount = 0;
    qint32 firstDirectorySector = -2;
    quint32 transactionSignature = 0;
    quint32 miniStreamCutoff = 0;
    qint32 firstMiniFatSector = -2;
    quint32 miniFatSectorCount = 0;
    qint32 firstDifatSector = -2;
    quint32 difatSectorCount = 0;
    std::array<qint32, kHeaderDifatEntries> difat {};

    // 2 to the power of the two shifts; zero while the shifts are outside what
    // the reader handles.
    quint32 bigSectorSize = 0;
    quint32 miniSectorSize = 0;
};

} // namespace YExcel
