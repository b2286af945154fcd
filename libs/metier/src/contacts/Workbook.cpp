#include "contacts/Workbook.h"

#include "contacts/CodageWindows1252.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace YExcel {

bool Workbook::Window1::Decode()
{
    horizontalPosition = U16(0);
    verticalPosition = U16(2);
    width = U16(4);
    height = U16(6);
    options = U16(8);
    activeSheet = U16(10);
    firstVisibleTab = U16(12);
    selectedSheets = U16(14);
    tabRatio = U16(16);
    return true;
}

bool Workbook::Font::Decode()
{
    height = U16(0);
    options = U16(2);
    colourIndex = U16(4);
    weight = U16(6);
    escapement = U16(8);
    underline = U8(10);
    family = U8(11);
    characterSet = U8(12);
    reserved = U8(13);
    name = Characters(16, U8(14), U8(15) & 0x01);
    return true;
}

bool Workbook::XF::Decode()
{
    fontIndex = U16(0);
    formatIndex = U16(2);
    typeAndParent = U16(4);
    alignment = U8(6);
    rotation = U8(7);
    indent = U8(8);
    usedAttributes = U8(9);
    borderLines = U32(10);
    borderColours = U32(14);
    pattern = U16(18);
    return true;
}

bool Workbook::Style::Decode()
{
    xfIndex = U16(0);
    if (xfIndex & kBuiltIn) {
        styleNumber = U8(2);
        level = U8(3);
    } else {
        name = Characters(5, U16(2), U8(4) & 0x01);
    }
    return true;
}

bool Workbook::BoundSheet::Decode()
{
    bofPosition = U32(0);
    visibility = U8(4);
    sheetType = U8(5);
    name = Characters(8, U8(6), U8(7) & 0x01);
    return true;
}

bool Workbook::SharedStringTable::Decode()
{
    return ReadStrings();
}

int Workbook::SharedStringTable::Narrow(char16_t character)
{
    if (character <= 0xFF)
        return character;
    return CodageWindows1252::octet(character);
}

std::string Workbook::SharedStringTable::Narrow(const char16_t* wide)
{
    std::string text;
    for (; wide && *wide; ++wide) {
        const int byte = Narrow(*wide);
        if (byte < 0)
            break;
        text.push_back(char(byte));
    }
    return text;
}

bool Workbook::SharedStringTable::NeedsWideText(std::u16string_view text)
{
    for (char16_t character : text)
        if (CodageWindows1252::octet(character) < 0)
            return true;
    return false;
}

Workbook::SharedStringTable::SharedStringTable(const SharedStringTable& other)
    : TypedRecord(other)
    , totalCount(other.totalCount)
    , uniqueCount(other.uniqueCount)
    , strings(other.strings)
    , m_textSize(other.m_textSize)
    , m_wideText(other.m_wideText)
{
    if (other.m_text) {
        m_text = std::make_unique<char[]>(std::max<quint64>(m_textSize, 1));
        std::memcpy(m_text.get(), other.m_text.get(), m_textSize);
    }
}

Workbook::SharedStringTable& Workbook::SharedStringTable::operator=(const SharedStringTable& other)
{
    if (this != &other) {
        SharedStringTable copy(other);
        *this = std::move(copy);
    }
    return *this;
}

const char* Workbook::SharedStringTable::Text(const UnicodeString& string) const
{
    return string.offset >= m_textSize ? "" : m_text.get() + string.offset;
}

const char16_t* Workbook::SharedStringTable::WideText(const UnicodeString& string) const
{
    return string.wideOffset >= m_wideText.size() ? nullptr : m_wideText.data() + string.wideOffset;
}

// The strings follow one another from byte 8. When the characters of a string
// reach the start of a joined CONTINUE piece, that piece opens with a flags
// byte of its own that gives the width of the characters after it.
//
// The 8-bit pool is written over the data from its start as the data is
// read: a string's 8-bit text and its zero never take more bytes than its
// header and characters, so the writing never overtakes the reading.
//
// Strings of 8-bit characters only, the common case, are moved straight to
// the pool, their bytes read as Windows-1252 like every 8-bit cell text. A
// string with a piece of 16-bit characters is gathered whole first, each
// 8-bit piece then holding the characters U+0000 to U+00FF.
bool Workbook::SharedStringTable::ReadStrings()
{
    strings.clear();
    m_wideText.clear();
    m_text.reset();
    m_textSize = 0;
    if (!Holds(8))
        return false;
    totalCount = U32(0);
    uniqueCount = U32(4);
    const std::vector<quint32> continueOffsets = ContinueOffsets();
    const quint64 n = dataSize;
    m_text = TakeData();
    char* d = m_text.get();
    // Each string takes at least 3 bytes: no room is reserved for more.
    strings.reserve(std::min<quint64>(uniqueCount, (n - 8) / 3));
    std::u16string whole;
    quint64 p = 8;
    quint64 w = 0;
    std::size_t piece = 0;
    for (quint32 i = 0; i < uniqueCount; ++i) {
        if (p + 3 > n)
            return false;
        UnicodeString s;
        quint32 remaining = qFromLittleEndian<quint16>(d + p);
        s.flags = quint8(d[p + 2]);
        p += 3;
        quint16 runCount = 0;
        quint32 phoneticSize = 0;
        if (s.flags & 0x08) {
            if (p + 2 > n)
                return false;
            runCount = qFromLittleEndian<quint16>(d + p);
            p += 2;
        }
        if (s.flags & 0x04) {
            if (p + 4 > n)
                return false;
            phoneticSize = qFromLittleEndian<quint32>(d + p);
            p += 4;
        }
        s.offset = quint32(w);
        bool wide = s.IsWide();
        bool sixteenBit = false;
        for (;;) {
            while (piece < continueOffsets.size() && continueOffsets[piece] < p)
                ++piece;
            const quint64 end = piece < continueOffsets.size() ? continueOffsets[piece] : n;
            const quint64 width = wide ? 2 : 1;
            const quint64 take = std::min<quint64>((end - p) / width, remaining);
            if (wide && !sixteenBit) {
                // The 8-bit characters so far move to the whole text.
                sixteenBit = true;
                whole.clear();
                for (quint64 k = s.offset; k < w; ++k)
                    whole.push_back(char16_t(quint8(d[k])));
                w = s.offset;
            }
            if (!sixteenBit) {
                std::memmove(d + w, d + p, take);
                w += take;
            } else if (!wide) {
                for (quint64 k = 0; k < take; ++k)
                    whole.push_back(char16_t(quint8(d[p + k])));
            } else {
                for (quint64 k = 0; k < take; ++k)
                    whole.push_back(qFromLittleEndian<quint16>(d + p + 2 * k));
            }
            p += take * width;
            remaining -= quint32(take);
            if (remaining == 0)
                break;
            if (end >= n)
                return false;
            p = end;
            wide = d[p] & 0x01;
            ++p;
        }
        if (sixteenBit) {
            for (char16_t character : whole) {
                const int byte = Narrow(character);
                if (byte < 0)
                    break;
                d[w++] = char(byte);
            }
            if (NeedsWideText(whole)) {
                s.wideOffset = quint32(m_wideText.size());
                m_wideText.insert(m_wideText.end(), whole.begin(), whole.end());
                m_wideText.push_back(u'\0');
            }
        }
        d[w++] = '\0';
        p += quint64(runCount) * 4 + phoneticSize;
        if (p > n)
            return false;
        strings.push_back(s);
    }
    m_textSize = w;
    return true;
}

Workbook::Workbook() = default;

quint64 Workbook::Read(RecordReader& reader)
{
    return reader.Walk(eof, [&](int type) -> quint64 {
        const char* at = reader.Data();
        const quint64 left = reader.Available();
        switch (type) {
        case BOF::kType:
            return bof.Read(at, left);
        case Font::kType:
            return fonts.emplace_back().Read(at, left);
        case Window1::kType:
            return window1.Read(at, left);
        case BoundSheet::kType:
            return boundSheets.emplace_back().Read(at, left);
        case XF::kType:
            return xfs.emplace_back().Read(at, left);
        case SharedStringTable::kType:
            // Read piece by piece: a table of megabytes never fills the window.
            return sharedStringTable.ReadPieces(reader) == 0 ? 0 : RecordReader::kMoved;
        case Style::kType:
            return styles.emplace_back().Read(at, left);
        default:
            return reader.RecordSize();
        }
    });
}

} // namespace YExcel
