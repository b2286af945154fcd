/*
 * Implements the reader's window over a stream. A stream given as bytes is its own window, while a
 * Source stream is loaded into an owned buffer a block at a time by Fill. NextWhole, the slow path
 * of Next, measures the record at the position with its CONTINUE headers and loads it whole when
 * it fits a block. Skip empties the window to step past a large record. A failed source read sets
 * m_failed, which blocks every later Fill.
 */
#include "contacts/RecordReader.h"

#include "contacts/Record.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace YExcel {

namespace {

// 1 << 18 is 262144 bytes. A record measured larger than this is never loaded whole.
constexpr quint64 kBlock = 1 << 18;

} // namespace

// A null pointer gives an empty stream. With no source, the given bytes are the whole window and
// Fill never adds to them.
RecordReader::RecordReader(const char* bytes, quint64 size)
    : m_size(bytes ? size : 0)
    , m_window(bytes)
    , m_end(m_size)
{
}

// The window starts empty, so the first Fill reads from stream offset 0.
RecordReader::RecordReader(Source source, quint64 size)
    : m_source(std::move(source))
    , m_size(size)
    , m_window(nullptr)
{
}

bool RecordReader::Fill(quint64 bytes)
{
    if (Available() >= bytes)
        return true;
    // There is nothing more to load when there is no source, an earlier read failed, or the window
    // already reaches the stream's end.
    if (!m_source || m_failed || m_start + m_end >= m_size)
        return false;
    // The bytes still ahead move to the front of the buffer, which grows
    // (without being cleared first) when a record needs more than a block.
    const quint64 kept = Available();
    // At least one block beyond the kept bytes is asked for, never past the stream's end. For
    // example, with 100 bytes kept and 10 MB left, wanted is 262244.
    const quint64 wanted = std::min(std::max(bytes, kept + kBlock), m_size - Position());
    if (m_capacity < wanted) {
        auto larger = std::make_unique_for_overwrite<char[]>(wanted);
        if (kept > 0)
            std::memcpy(larger.get(), m_window + m_position, kept);
        m_buffer = std::move(larger);
        m_capacity = wanted;
    } else if (kept > 0) {
        std::memmove(m_buffer.get(), m_window + m_position, kept);
    }
    m_start += m_position;
    m_position = 0;
    m_end = kept;
    m_window = m_buffer.get();
    // Only the bytes after the kept ones are read, from stream offset m_start + m_end.
    if (!m_source(m_start + m_end, m_buffer.get() + m_end, wanted - m_end)) {
        m_failed = true;
        return false;
    }
    m_end = wanted;
    return Available() >= bytes;
}

bool RecordReader::PeekHeader(quint64 offset, char* header)
{
    if (offset >= m_start && offset + 4 <= m_start + m_end) {
        std::memcpy(header, m_window + (offset - m_start), 4);
        return true;
    }
    // A header outside the window is read straight from the source, so measuring a large record
    // never loads it.
    if (!m_source(offset, header, 4)) {
        m_failed = true;
        return false;
    }
    return true;
}

quint64 RecordReader::Measure()
{
    const quint64 start = Position();
    // A length field of 10 gives 14. Each CONTINUE then adds 4 plus its own length.
    quint64 size = 4 + quint64(qFromLittleEndian<quint16>(Data() + 2));
    if (size > m_size - start)
        return 0;
    char header[4];
    // Fewer than 4 bytes after the record means no CONTINUE can follow, so the measure ends there.
    while (size + 4 <= m_size - start) {
        if (!PeekHeader(start + size, header))
            return 0;
        if (qFromLittleEndian<quint16>(header) != Record::kContinue)
            break;
        size += 4 + quint64(qFromLittleEndian<quint16>(header + 2));
        if (size > m_size - start)
            return 0;
    }
    return size;
}

int RecordReader::NextWhole()
{
    m_recordSize = 0;
    if (!Fill(4) && Available() < 4)
        return -1;
    quint64 size = Record::SizeAt(Data(), Available());
    const bool more = m_source && Position() + Available() < m_size;
    // Not yet whole in the window, or a CONTINUE record right after it would
    // not be seen.
    if (more && (size == 0 || size + 4 > Available())) {
        const quint64 measured = Measure();
        size = 0;
        // The size is kept but not loaded, so RecordInView is false and the caller reads the
        // record piece by piece or skips it.
        if (measured > kBlock) {
            size = measured;
        } else if (measured != 0) {
            // The extra 4 bytes bring the next header into view. Near the stream's end Fill may
            // return false for them, so only the record's own bytes are checked.
            Fill(measured + 4);
            if (!m_failed && Available() >= measured)
                size = measured;
        }
    }
    m_recordSize = size;
    m_nextType = Record::TypeAt(Data(), Available());
    // A failed read may be answered again only by reading again.
    m_nextAt = m_failed ? ~quint64(0) : Position();
    return m_nextType;
}

void RecordReader::Skip(quint64 bytes)
{
    // The position is clamped to the stream size and the window emptied, so the next Fill reloads
    // from there.
    m_start = std::min(Position() + bytes, m_size);
    m_position = 0;
    m_end = 0;
}

} // namespace YExcel
