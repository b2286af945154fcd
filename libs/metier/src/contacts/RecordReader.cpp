#include "contacts/RecordReader.h"

#include "contacts/Record.h"

#include <algorithm>
#include <cstring>

namespace YExcel {

namespace {

constexpr quint64 kBlock = 1 << 18;

} // namespace

RecordReader::RecordReader(const char* bytes, quint64 size)
    : m_size(bytes ? size : 0)
    , m_window(bytes)
    , m_end(m_size)
{
}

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
    if (!m_source || m_failed || m_start + m_end >= m_size)
        return false;
    // The bytes still ahead move to the front; the room grows when a record
    // (such as a large shared-string table) needs more than one block.
    const quint64 kept = Available();
    const quint64 wanted = std::min(std::max(bytes, kept + kBlock), m_size - Position());
    if (m_buffer.size() < wanted)
        m_buffer.resize(std::max<quint64>(wanted, 2 * m_buffer.size()));
    std::memmove(m_buffer.data(), m_buffer.data() + m_position, kept);
    m_start += m_position;
    m_position = 0;
    m_end = kept;
    m_window = m_buffer.data();
    while (m_end < wanted) {
        const qint64 read = m_source(m_buffer.data() + m_end, wanted - m_end);
        if (read <= 0) {
            m_failed = true;
            return false;
        }
        m_end += quint64(read);
    }
    return Available() >= bytes;
}

int RecordReader::Next()
{
    m_recordSize = 0;
    if (!Fill(4) && Available() < 4)
        return -1;
    for (;;) {
        const quint64 size = Record::SizeAt(Data(), Available());
        const bool more = m_source && Position() + Available() < m_size;
        // Whole, and a CONTINUE record right after it would be seen.
        if (!more || (size != 0 && size + 4 <= Available())) {
            m_recordSize = size;
            break;
        }
        const quint64 needed = size == 0 ? Available() + std::max(Available(), kBlock) : size + 4;
        if (!Fill(needed) && m_failed)
            break;
    }
    return Record::TypeAt(Data(), Available());
}

void RecordReader::Advance(quint64 bytes)
{
    m_position += std::min(bytes, Available());
}

} // namespace YExcel
