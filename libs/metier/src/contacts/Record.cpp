#include "contacts/Record.h"

#include <QtEndian>

#include <cstring>

namespace YExcel {

Record::Record() = default;

Record::Record(quint16 type)
    : recordType(type)
{
}

Record::~Record() = default;

quint16 Record::TypeAt(const char* bytes, quint64 available)
{
    if (available < 4)
        return 0xFFFF;
    return qFromLittleEndian<quint16>(bytes);
}

quint64 Record::SizeAt(const char* bytes, quint64 available)
{
    if (available < 4)
        return 0;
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
    recordType = qFromLittleEndian<quint16>(bytes);
    recordSize = quint32(size);
    continueOffsets.clear();
    data.clear();
    quint64 length = qFromLittleEndian<quint16>(bytes + 2);
    data.reserve(qsizetype(size));
    data.append(bytes + 4, qsizetype(length));
    quint64 position = 4 + length;
    while (position < size) {
        length = qFromLittleEndian<quint16>(bytes + position + 2);
        continueOffsets.push_back(quint32(data.size()));
        data.append(bytes + position + 4, qsizetype(length));
        position += 4 + length;
    }
    dataSize = quint32(data.size());
    return size;
}

quint8 Record::U8(quint32 offset) const
{
    return offset < dataSize ? quint8(data[offset]) : 0;
}

quint16 Record::U16(quint32 offset) const
{
    return quint64(offset) + 2 <= dataSize ? qFromLittleEndian<quint16>(data.constData() + offset) : 0;
}

quint32 Record::U32(quint32 offset) const
{
    return quint64(offset) + 4 <= dataSize ? qFromLittleEndian<quint32>(data.constData() + offset) : 0;
}

double Record::F64(quint32 offset) const
{
    if (quint64(offset) + 8 > dataSize)
        return 0.0;
    const quint64 bits = qFromLittleEndian<quint64>(data.constData() + offset);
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
    const quint64 fit = (dataSize - offset) / width;
    const quint64 n = count < fit ? count : fit;
    text.resize(std::size_t(n));
    for (quint64 i = 0; i < n; ++i)
        text[std::size_t(i)] = wide ? qFromLittleEndian<quint16>(data.constData() + offset + 2 * i)
                                    : char16_t(quint8(data[qsizetype(offset + i)]));
    return text;
}

} // namespace YExcel
