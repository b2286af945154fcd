#pragma once

#include "contacts/EndOfFile.h"

#include <QtGlobal>

#include <functional>
#include <vector>

namespace YExcel {

// The records of a workbook stream, one after the other, through a window
// over the stream: before a record is read, the window holds it whole, with
// its CONTINUE records and the header of the record after them. A large
// stream is thus never held whole in memory; a stream already in memory is
// its own window.
class RecordReader
{
public:
    // Copies the next bytes of the stream to the buffer; the count copied,
    // 0 at the end, -1 on a read failure.
    using Source = std::function<qint64(char*, quint64)>;

    RecordReader(const char* bytes, quint64 size);
    RecordReader(Source source, quint64 size);

    // The type of the record at the position, now whole in the window, or -1
    // when fewer than 4 bytes are left. A record running past the end of the
    // stream still gives its type: reading it then fails.
    int Next();
    // The bytes in view from the position (after Next: the whole record).
    const char* Data() const { return m_window + m_position; }
    quint64 Available() const { return m_end - m_position; }
    // The stored size of the record at the position, after Next; 0 when it
    // runs past the stream.
    quint64 RecordSize() const { return m_recordSize; }
    void Advance(quint64 bytes);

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
    // Makes at least `bytes` bytes from the position visible, as far as the
    // stream goes; false when the stream has fewer.
    bool Fill(quint64 bytes);

    Source m_source;
    quint64 m_size;
    std::vector<char> m_buffer;
    const char* m_window;
    quint64 m_start = 0;        // stream offset of the window's first byte
    quint64 m_position = 0;     // in the window
    quint64 m_end = 0;          // bytes in the window
    quint64 m_recordSize = 0;
    bool m_failed = false;
};

} // namespace YExcel
