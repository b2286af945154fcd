#pragma once

#include <QVarLengthArray>
#include <QtGlobal>

#include <string>
#include <vector>

namespace YExcel {

// One record of a workbook stream: a 16-bit type, a 16-bit length and the data,
// little-endian, with the CONTINUE records that follow it joined to its data.
//
// Read is given the record's first byte and the number of stream bytes left
// from there, and returns the stream bytes the record takes, or 0 when the
// record runs past the stream (a damaged stream: a real record takes at least
// its 4-byte header). The field getters give 0 past the end of the data; the
// records whose values reach the cells check their length and fail instead.
class Record
{
public:
    static constexpr quint16 kContinue = 0x003C;

    Record();
    explicit Record(quint16 type);
    virtual ~Record();
    Record(const Record&) = default;
    Record& operator=(const Record&) = default;
    Record(Record&&) = default;
    Record& operator=(Record&&) = default;

    virtual quint64 Read(const char* bytes, quint64 available);

    // The type at that place, or 0xFFFF when fewer than 4 bytes are left.
    static quint16 TypeAt(const char* bytes, quint64 available);
    // The stored size of the record there with its CONTINUE records, without
    // copying anything; 0 when it runs past the stream.
    static quint64 SizeAt(const char* bytes, quint64 available);

    quint16 recordType = 0;
    quint32 dataSize = 0;
    quint32 recordSize = 0;
    QVarLengthArray<char, 16> data;
    std::vector<quint32> continueOffsets;

protected:
    quint8 U8(quint32 offset) const;
    quint16 U16(quint32 offset) const;
    quint32 U32(quint32 offset) const;
    double F64(quint32 offset) const;
    bool Holds(quint32 bytes) const { return dataSize >= bytes; }
    // Up to `count` characters from the offset, 16-bit or 8-bit ones (each byte
    // the code of its character); fewer when the data ends first.
    std::u16string Characters(quint32 offset, quint32 count, bool wide) const;
};

} // namespace YExcel
