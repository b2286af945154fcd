#include "contacts/Workbook.h"

#include "contacts/CodageWindows1252.h"

#include <QtEndian>

#include <algorithm>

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

const char* Workbook::SharedStringTable::Text(const UnicodeString& string) const
{
    return string.offset >= m_text.size() ? "" : m_text.data() + string.offset;
}

const char16_t* Workbook::SharedStringTable::WideText(const UnicodeString& string) const
{
    return string.wideOffset >= m_wideText.size() ? nullptr : m_wideText.data() + string.wideOffset;
}

void Workbook::SharedStringTable::EndString(UnicodeString& string, const std::u16string& whole, bool sixteenBit)
{
    if (sixteenBit) {
        for (char16_t character : whole) {
            const int byte = Narrow(character);
            if (byte < 0)
                break;
            m_text.push_back(char(byte));
        }
        if (NeedsWideText(whole)) {
            string.wideOffset = quint32(m_wideText.size());
            m_wideText.insert(m_wideText.end(), whole.begin(), whole.end());
            m_wideText.push_back(u'\0');
        }
    }
    string.length = quint32(m_text.size() - string.offset);
    m_text.push_back('\0');
}

// The strings follow one another from byte 8. When the characters of a string
// reach the start of a joined CONTINUE piece, that piece opens with a flags
// byte of its own that gives the width of the characters after it.
//
// Strings of 8-bit characters only, the common case, go straight to the 8-bit
// pool, their bytes read as Windows-1252 like every 8-bit cell text. A string
// with a piece of 16-bit characters is gathered whole first, each 8-bit piece
// then holding the characters U+0000 to U+00FF.
bool Workbook::SharedStringTable::ReadStrings()
{
    strings.clear();
    m_text.clear();
    m_wideText.clear();
    if (!Holds(8))
        return false;
    totalCount = U32(0);
    uniqueCount = U32(4);
    const char* d = Data();
    const std::vector<quint32>& continueOffsets = ContinueOffsets();
    const quint64 n = dataSize;
    // Each string takes at least 3 bytes: no room is reserved for more, and
    // the 8-bit characters cannot outnumber the data's bytes.
    strings.reserve(std::min<quint64>(uniqueCount, (n - 8) / 3));
    m_text.reserve(n + (n - 8) / 3 + 1);
    std::u16string whole;
    quint64 p = 8;
    std::size_t piece = 0;
    for (quint32 i = 0; i < uniqueCount; ++i) {
        if (p + 3 > n)
            return false;
        UnicodeString s;
        quint32 remaining = qFromLittleEndian<quint16>(d + p);
        s.flags = quint8(d[p + 2]);
        p += 3;
        if (s.flags & 0x08) {
            if (p + 2 > n)
                return false;
            s.runCount = qFromLittleEndian<quint16>(d + p);
            p += 2;
        }
        if (s.flags & 0x04) {
            if (p + 4 > n)
                return false;
            s.phoneticSize = qFromLittleEndian<quint32>(d + p);
            p += 4;
        }
        s.offset = quint32(m_text.size());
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
                for (std::size_t k = s.offset; k < m_text.size(); ++k)
                    whole.push_back(char16_t(quint8(m_text[k])));
                m_text.resize(s.offset);
            }
            if (!sixteenBit) {
                m_text.insert(m_text.end(), d + p, d + p + take);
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
        p += quint64(s.runCount) * 4 + s.phoneticSize;
        if (p > n)
            return false;
        EndString(s, whole, sixteenBit);
        strings.push_back(s);
    }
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
            return sharedStringTable.Read(at, left);
        case Style::kType:
            return styles.emplace_back().Read(at, left);
        default:
            return reader.RecordSize();
        }
    });
}

} // namespace YExcel
