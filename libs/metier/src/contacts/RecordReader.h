#pragma once

#include "contacts/EndOfFile.h"

#include <QtEndian>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

namespace YExcel {

// The records of a workbook stream, one after the other, through a window
// over the stream: before a record is read, the window holds it whole, with
// its CONTINUE records and the header of the record after them. A large
// stream is thus never held whole in memory; a stream already in memory is
// its own window.
//
// A record larger than a window's block with its CONTINUE records (a large
// shared-string table, a picture) is only measured, from its pieces' headers:
// it is read piece by piece (Have, Advance) or stepped over, and the window
// never grows to its size.
class RecordReader
{
public:
    // Copies `size` bytes of the stream from `offset` on to the buffer; false
    // when they cannot be read.
    using Source = std::function<bool(quint64 offset, char* buffer, quint64 size)>;

    RecordReader(const char* bytes, quint64 size);
    RecordReader(Source source, quint64 size);

    // The type of the record at the position, now whole in the window unless
    // large, or -1 when fewer than 4 bytes are left. A record running past the
    // end of the stream still gives its type: reading it then fails.
    int Next()
    {
        if (Position() == m_nextAt)
            return m_nextType;
        // A record whole in the window with the header after it, not a
        // CONTINUE: nearly every record.
        if (Available() >= 8) {
            const char* at = Data();
            const quint64 size = 4 + quint64(qFromLittleEndian<quint16>(at + 2));
            if (size + 4 <= Available() && qFromLittleEndian<quint16>(at + size) != kContinueType) {
                m_recordSize = size;
                m_nextType = qFromLittleEndian<quint16>(at);
                m_nextAt = Position();
                return m_nextType;
            }
        }
        return NextWhole();
    }
    // The bytes in view from the position (after Next: the whole record,
    // unless large).
    const char* Data() const { return m_window + m_position; }
    quint64 Available() const { return m_end - m_position; }
    // The stored size of the record at the position with its CONTINUE
    // records, after Next; 0 when it runs past the stream.
    quint64 RecordSize() const { return m_recordSize; }
    // Whether the record at the position is in view whole, after Next.
    bool RecordInView() const { return m_recordSize != 0 && m_recordSize <= Available(); }
    // Makes `bytes` bytes from the position visible; false when the stream
    // has fewer (no more than a block's worth should be asked for).
    bool Have(quint64 bytes) { return Available() >= bytes || Fill(bytes); }
    // Steps forward, past the window when need be.
    void Advance(quint64 bytes)
    {
        if (bytes <= Available())
            m_position += bytes;
        else
            Skip(bytes);
    }

    quint64 Position() const { return m_start + m_position; }
    quint64 Remaining() const { return m_size - Position(); }
    bool AtEnd() const { return Position() >= m_size; }
    // Whether reading the stream's bytes failed.
    bool Failed() const { return m_failed; }

    // Returned by a Walk handler that moved the reader itself.
    static constexpr quint64 kMoved = ~quint64(0);

    // Walks a substream record by record up to and with its EOF record, read
    // into `eof`. `handle(type)` reads the record at the position and returns
    // the bytes it takes, which the walk then steps over, or kMoved. Returns
    // the bytes taken, 0 when the stream is damaged; a substream that simply
    // stops at the end of the stream is read as far as it goes.
    template<typename Handler>
    quint64 Walk(EndOfFile& eof, Handler handle)
    {
        const quint64 start = Position();
        for (;;) {
            const int type = Next();
            if (type < 0)
                break;
            quint64 taken = 0;
            if (type == EndOfFile::kType) {
                taken = eof.Read(Data(), Available());
                if (taken == 0)
                    return 0;
                Advance(taken);
                return Position() - start;
            }
            taken = handle(type);
            if (taken == kMoved)
                continue;
            if (taken == 0)
                return 0;
            Advance(taken);
        }
        // A few bytes left, too short for a record: a damaged stream.
        return AtEnd() ? Position() - start : 0;
    }

private:
    static constexpr quint16 kContinueType = 0x003C;

    int NextWhole();
    void Skip(quint64 bytes);
    // Makes at least `bytes` bytes from the position visible, as far as the
    // stream goes; false when the stream has fewer.
    bool Fill(quint64 bytes);
    // The stored size of the record at the position with its CONTINUE
    // records, from their headers alone; 0 when it runs past the stream.
    quint64 Measure();
    // Four bytes of the stream, from the window when it holds them.
    bool PeekHeader(quint64 offset, char* header);

    Source m_source;
    quint64 m_size;
    std::unique_ptr<char[]> m_buffer;
    quint64 m_capacity = 0;
    const char* m_window;
    quint64 m_start = 0;        // stream offset of the window's first byte
    quint64 m_position = 0;     // in the window
    quint64 m_end = 0;          // bytes in the window
    quint64 m_recordSize = 0;
    // Next, asked again at the same place, answers from here.
    quint64 m_nextAt = ~quint64(0);
    int m_nextType = -1;
    bool m_failed = false;
};

} // namespace YExcel
