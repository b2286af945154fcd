/*
 * Holds one record: a 2-byte type and a 2-byte length before the body, with any CONTINUE records
 * after it joined into a single body. Read, ReadJoined and ReadPieces fill that body and record
 * where each joined piece starts, then call Decode. Bodies of up to kInline bytes sit in the
 * inline buffer and larger ones in a heap array. F64, Characters and ReadUnicodeText read from the
 * body with bounds checks.
 */
#include "contacts/Record.h"

#include "contacts/RecordReader.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace YExcel {

Record::Record()
    : m_inline {}
{
}

Record::Record(quint16 type)
    : recordType(type)
    , m_inline {}
{
}

Record::~Record()
{
    Release();
}

Record::Record(const Record& other)
    : recordType(other.recordType)
    , recordSize(other.recordSize)
    , m_inline {}
{
    std::memcpy(Allocate(other.dataSize), other.Data(), other.dataSize);
    if (other.m_continueOffsets)
        m_continueOffsets = std::make_unique<std::vector<quint32>>(*other.m_continueOffsets);
}

Record& Record::operator=(const Record& other)
{
    if (this != &other) {
        // The copy is built first, so if that allocation throws, this record is left as it was.
        Record copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Record::Record(Record&& other) noexcept
    : recordType(other.recordType)
    , dataSize(other.dataSize)
    , recordSize(other.recordSize)
    , m_continueOffsets(std::move(other.m_continueOffsets))
{
    std::memcpy(m_inline, other.m_inline, kInline);
    // Other is left with an empty body.
    other.dataSize = 0;
}

Record& Record::operator=(Record&& other) noexcept
{
    if (this != &other) {
        Release();
        recordType = other.recordType;
        dataSize = other.dataSize;
        recordSize = other.recordSize;
        std::memcpy(m_inline, other.m_inline, kInline);
        m_continueOffsets = std::move(other.m_continueOffsets);
        other.dataSize = 0;
    }
    return *this;
}

char* Record::Allocate(quint32 size)
{
    // Any previous body is let go first.
    Release();
    dataSize = size;
    if (size <= kInline)
        return m_inline;
    m_heap = new char[size];
    return m_heap;
}

const std::vector<quint32>& Record::ContinueOffsets() const
{
    // Records without CONTINUE pieces still hand back a reference, to this shared empty list.
    static const std::vector<quint32> none;
    return m_continueOffsets ? *m_continueOffsets : none;
}

quint16 Record::TypeAt(const char* bytes, quint64 available)
{
    // 0xFFFF means there were fewer than 4 bytes, too few for a header.
    if (available < 4)
        return 0xFFFF;
    return qFromLittleEndian<quint16>(bytes);
}

quint64 Record::SizeAt(const char* bytes, quint64 available)
{
    if (available < 4)
        return 0;
    // Example: a body of 10 bytes followed by a CONTINUE of 6 measures 4+10=14, then 14+4+6=24 in
    // all; a record that runs past the available bytes measures 0.
    quint64 position = 4 + quint64(qFromLittleEndian<quint16>(bytes + 2));
    if (position > available)
        return 0;
    while (position + 4 <= available && qFromLittleEndian<quint16>(bytes + position) == kContinue) {
        position += 4 + quint64(qFromLittleEndian<quint16>(bytes + position + 2));
        if (position > available)
            return 0;
    }
    return position;
}

quint64 Record::Read(const char* bytes, quint64 available)
{
    const quint64 size = SizeAt(bytes, available);
    if (size == 0)
        return 0;
    return ReadMeasured(bytes, size);
}

quint64 Record::ReadJoined(const char* bytes, quint64 size)
{
    // The pieces are walked without bounds checks, so size must cover whole headers and bodies, as
    // SizeAt's result does.
    recordType = qFromLittleEndian<quint16>(bytes);
    recordSize = quint32(size);
    if (m_continueOffsets)
        m_continueOffsets.reset();
    quint64 length = qFromLittleEndian<quint16>(bytes + 2);
    if (size == 4 + length) {
        // No CONTINUE record: every cell record.
        std::memcpy(Allocate(quint32(length)), bytes + 4, length);
        return Decode() ? size : 0;
    }
    // Every joined record has a 4-byte header of its own.
    quint64 total = length;
    quint64 pieces = 0;
    for (quint64 position = 4 + length; position < size; ++pieces) {
        const quint64 piece = qFromLittleEndian<quint16>(bytes + position + 2);
        total += piece;
        position += 4 + piece;
    }
    char* data = Allocate(quint32(total));
    std::memcpy(data, bytes + 4, length);
    if (pieces > 0) {
        m_continueOffsets = std::make_unique<std::vector<quint32>>();
        m_continueOffsets->reserve(pieces);
    }
    quint64 filled = length;
    quint64 position = 4 + length;
    while (position < size) {
        length = qFromLittleEndian<quint16>(bytes + position + 2);
        // Each offset marks where a piece begins in the joined body; ReadUnicodeText reads a fresh
        // flag byte there.
        m_continueOffsets->push_back(quint32(filled));
        std::memcpy(data + filled, bytes + position + 4, length);
        filled += length;
        position += 4 + length;
    }
    return Decode() ? size : 0;
}

quint64 Record::ReadPieces(RecordReader& reader)
{
    const quint64 size = reader.RecordSize();
    if (size < 4 || size > 0xFFFFFFFFu || !reader.Have(4))
        return 0;
    recordType = qFromLittleEndian<quint16>(reader.Data());
    recordSize = quint32(size);
    m_continueOffsets.reset();
    // Room for the data: the stored size less one header at least.
    const quint32 room = quint32(size - 4);
    char* data = Allocate(room);
    quint64 filled = 0;
    quint64 taken = 0;
    while (taken < size) {
        if (!reader.Have(4))
            return 0;
        const quint64 length = qFromLittleEndian<quint16>(reader.Data() + 2);
        // A piece running past the stored size, or past what the reader holds, fails the whole
        // read with 0.
        if (taken + 4 + length > size || !reader.Have(4 + length))
            return 0;
        if (taken > 0) {
            if (!m_continueOffsets)
                m_continueOffsets = std::make_unique<std::vector<quint32>>();
            m_continueOffsets->push_back(quint32(filled));
        }
        std::memcpy(data + filled, reader.Data() + 4, length);
        filled += length;
        taken += 4 + length;
        reader.Advance(4 + length);
    }
    // Bodies that fit in kInline bytes are kept inline, which TakeData relies on when it treats a
    // size above kInline as a heap array. The bytes are copied aside before Release, because
    // Release may free the array that data points to.
    if (filled <= kInline && room > kInline) {
        char inside[kInline];
        std::memcpy(inside, data, filled);
        Release();
        std::memcpy(m_inline, inside, filled);
    }
    // Allocate set the size to room; this replaces it with the bytes actually copied.
    dataSize = quint32(filled);
    return Decode() ? size : 0;
}

std::unique_ptr<char[]> Record::TakeData()
{
    std::unique_ptr<char[]> data;
    if (dataSize > kInline) {
        data.reset(m_heap);
    } else {
        // At least one byte is allocated, so even an empty body hands back a non-null array.
        data = std::make_unique<char[]>(std::max<quint32>(dataSize, 1));
        std::memcpy(data.get(), m_inline, dataSize);
    }
    dataSize = 0;
    return data;
}

bool Record::Decode()
{
    // The base type accepts every body.
    return true;
}

double Record::F64(quint32 offset) const
{
    // A read past the body gives 0.0 instead of failing.
    if (quint64(offset) + 8 > dataSize)
        return 0.0;
    const quint64 bits = qFromLittleEndian<quint64>(Data() + offset);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::u16string Record::Characters(quint32 offset, quint32 count, bool wide) const
{
    std::u16string text;
    const quint64 width = wide ? 2 : 1;
    if (offset >= dataSize)
        return text;
    // The count is clipped to whole characters that remain. Example: dataSize 10, offset 5 and
    // wide give 2 characters.
    const quint64 fit = (dataSize - offset) / width;
    const quint64 n = count < fit ? count : fit;
    text.resize(std::size_t(n));
    for (quint64 i = 0; i < n; ++i)
        text[std::size_t(i)] = wide ? qFromLittleEndian<quint16>(Data() + offset + 2 * i)
                                    : char16_t(quint8(Data()[offset + i]));
    return text;
}

// The text is laid out as a 2-byte character count, then a flag byte whose bit 0 means 16-bit
// characters, then the characters. At each CONTINUE boundary a new flag byte starts, and it can
// change the width. end is the offset just past the text.
Record::UnicodeText Record::ReadUnicodeText(quint32 offset) const
{
    UnicodeText result;
    quint64 p = offset;
    if (p + 3 > dataSize) {
        result.end = dataSize;
        return result;
    }
    quint64 remaining = qFromLittleEndian<quint16>(Data() + p);
    bool wide = U8(quint32(p + 2)) & 0x01;
    p += 3;
    const std::vector<quint32>& pieces = ContinueOffsets();
    std::size_t piece = 0;
    result.text.reserve(std::size_t(remaining));
    while (remaining > 0) {
        while (piece < pieces.size() && pieces[piece] < p)
            ++piece;
        const quint64 end = piece < pieces.size() ? pieces[piece] : dataSize;
        const quint64 width = wide ? 2 : 1;
        // Only characters that fit before the next piece boundary are taken. Example: narrow,
        // p=20, boundary 25 and 8 remaining take 5, then the flag byte at 25 is read and 3 more
        // follow from 26.
        const quint64 take = std::min<quint64>((end - p) / width, remaining);
        for (quint64 k = 0; k < take; ++k)
            result.text.push_back(wide ? char16_t(qFromLittleEndian<quint16>(Data() + p + 2 * k))
                                       : char16_t(quint8(Data()[p + k])));
        if (wide && take > 0)
            result.eightBit = false;
        p += take * width;
        remaining -= take;
        // Reading stops when the body runs out, even with characters still owed.
        if (remaining == 0 || end >= dataSize)
            break;
        p = end;
        wide = U8(quint32(p)) & 0x01;
        ++p;
    }
    result.end = quint32(std::min<quint64>(p, dataSize));
    return result;
}

} // namespace YExcel
