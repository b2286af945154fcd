#pragma once

#include <QtEndian>
#include <QtGlobal>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace YExcel {

class RecordReader;

// One record of a workbook stream: a 16-bit type, a 16-bit length and the data,
// little-endian, with the CONTINUE records that follow it joined to its data.
//
// Read is given the record's first byte and the number of stream bytes left
// from there, joins the data, lets the record class decode its fields
// (Decode), and returns the stream bytes the record takes, or 0 when the
// record runs past the stream or its class finds it damaged (a real record
// takes at least its 4-byte header). The field getters give 0 past the end of
// the data; the records whose values reach the cells check their length and
// fail instead.
//
// A sheet holds one record object per cell: the data of the small records
// stays inside the object, and the continue offsets, which only a few records
// have, are allocated when present.
class Record
{
public:
    static constexpr quint16 kContinue = 0x003C;

    Record();
    explicit Record(quint16 type);
    virtual ~Record();
    Record(const Record& other);
    Record& operator=(const Record& other);
    Record(Record&& other) noexcept;
    Record& operator=(Record&& other) noexcept;

    quint64 Read(const char* bytes, quint64 available);
    // The same, for a record whose stored size (with its CONTINUE records)
    // the caller has already measured within the available bytes.
    quint64 ReadMeasured(const char* bytes, quint64 size)
    {
        // A record without CONTINUE whose data stays inside, as every cell
        // record: the whole sheet goes this way.
        const quint32 length = qFromLittleEndian<quint16>(bytes + 2);
        if (size == 4 + quint64(length) && length <= kInline && !m_continueOffsets) {
            Release();
            recordType = qFromLittleEndian<quint16>(bytes);
            recordSize = quint32(size);
            dataSize = length;
            std::memcpy(m_inline, bytes + 4, length);
            return Decode() ? size : 0;
        }
        return ReadJoined(bytes, size);
    }
    // Reads the record at the reader's position (after its Next) with its
    // CONTINUE records piece by piece, however large, and leaves the reader
    // after them; the stream bytes taken, 0 when damaged.
    quint64 ReadPieces(RecordReader& reader);

    // The type at that place, or 0xFFFF when fewer than 4 bytes are left.
    static quint16 TypeAt(const char* bytes, quint64 available);
    // The stored size of the record there with its CONTINUE records, without
    // copying anything; 0 when it runs past the stream.
    static quint64 SizeAt(const char* bytes, quint64 available);

    // The record's data followed by that of its CONTINUE records.
    const char* Data() const { return dataSize <= kInline ? m_inline : m_heap; }
    // For each joined CONTINUE record, the data size reached before its data.
    const std::vector<quint32>& ContinueOffsets() const;

    quint16 recordType = 0;
    quint32 dataSize = 0;
    quint32 recordSize = 0;

protected:
    // Decodes the record class's fields from the data; false when the data
    // cannot hold them.
    virtual bool Decode();

    quint8 U8(quint32 offset) const { return offset < dataSize ? quint8(Data()[offset]) : 0; }
    quint16 U16(quint32 offset) const
    {
        return quint64(offset) + 2 <= dataSize ? qFromLittleEndian<quint16>(Data() + offset) : 0;
    }
    quint32 U32(quint32 offset) const
    {
        return quint64(offset) + 4 <= dataSize ? qFromLittleEndian<quint32>(Data() + offset) : 0;
    }
    double F64(quint32 offset) const;
    bool Holds(quint32 bytes) const { return dataSize >= bytes; }
    // Hands the data over (a buffer of at least dataSize bytes); the record
    // keeps none.
    std::unique_ptr<char[]> TakeData();
    // Up to `count` characters from the offset, 16-bit or 8-bit ones (each byte
    // the code of its character); fewer when the data ends first.
    std::u16string Characters(quint32 offset, quint32 count, bool wide) const;

public:
    // A cell's own text: a 16-bit character count, a flags byte (bit 0:
    // 16-bit characters) and the characters. Where the characters reach a
    // joined CONTINUE record, that piece opens with a flags byte of its own.
    struct UnicodeText
    {
        std::u16string text;
        bool eightBit = true;   // every piece held 8-bit characters
        quint32 end = 0;        // data offset after the characters
    };
    // The text from the offset; characters past the data are left out.
    UnicodeText ReadUnicodeText(quint32 offset) const;

private:
    static constexpr quint32 kInline = 16;

    quint64 ReadJoined(const char* bytes, quint64 size);
    char* Allocate(quint32 size);
    void Release()
    {
        if (dataSize > kInline)
            delete[] m_heap;
        dataSize = 0;
    }

    union {
        char m_inline[kInline];
        char* m_heap;
    };
    std::unique_ptr<std::vector<quint32>> m_continueOffsets;
};

} // namespace YExcel
