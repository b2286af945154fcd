#pragma once

#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

namespace YExcel {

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

    quint8 U8(quint32 offset) const;
    quint16 U16(quint32 offset) const;
    quint32 U32(quint32 offset) const;
    double F64(quint32 offset) const;
    bool Holds(quint32 bytes) const { return dataSize >= bytes; }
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

    char* Allocate(quint32 size);
    void Release();

    union {
        char m_inline[kInline];
        char* m_heap;
    };
    std::unique_ptr<std::vector<quint32>> m_continueOffsets;
};

} // namespace YExcel
