#pragma once

#include "contacts/BOF.h"
#include "contacts/EndOfFile.h"
#include "contacts/Record.h"
#include "contacts/TypedRecord.h"
#include "contacts/RecordReader.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace YExcel {

// The workbook globals: the first substream of a workbook stream. Of all its
// records only the shared strings reach the cells; the others are kept as read.
class Workbook
{
public:
    class Window1 : public TypedRecord<0x003D>
    {
    public:
        quint16 horizontalPosition = 0, verticalPosition = 0, width = 0, height = 0, options = 0,
                activeSheet = 0, firstVisibleTab = 0, selectedSheets = 0, tabRatio = 0;

    protected:
        bool Decode() override;
    };

    class Font : public TypedRecord<0x0031>
    {
    public:
        quint16 height = 0, options = 0, colourIndex = 0, weight = 0, escapement = 0;
        quint8 underline = 0, family = 0, characterSet = 0, reserved = 0;
        std::u16string name;

    protected:
        bool Decode() override;
    };

    class XF : public TypedRecord<0x00E0>
    {
    public:
        quint16 fontIndex = 0, formatIndex = 0, typeAndParent = 0;
        quint8 alignment = 0, rotation = 0, indent = 0, usedAttributes = 0;
        quint32 borderLines = 0, borderColours = 0;
        quint16 pattern = 0;

    protected:
        bool Decode() override;
    };

    class Style : public TypedRecord<0x0293>
    {
    public:
        static constexpr quint16 kBuiltIn = 0x8000;
        quint16 xfIndex = 0;
        quint8 styleNumber = 0, level = 0;
        std::u16string name;

    protected:
        bool Decode() override;
    };

    class BoundSheet : public TypedRecord<0x0085>
    {
    public:
        quint32 bofPosition = 0;
        quint8 visibility = 0, sheetType = 0;
        std::u16string name;

    protected:
        bool Decode() override;
    };

    class SharedStringTable : public TypedRecord<0x00FC>
    {
    public:
        SharedStringTable() = default;
        SharedStringTable(const SharedStringTable& other);
        SharedStringTable& operator=(const SharedStringTable& other);
        SharedStringTable(SharedStringTable&&) noexcept = default;
        SharedStringTable& operator=(SharedStringTable&&) noexcept = default;

        // One string of the table. Every string has its 8-bit text, which
        // ends before the first character without an 8-bit form (below); a
        // string with characters that the 8-bit text does not give back as
        // they were also keeps its whole text. The characters of all strings
        // lie in two pools of the table, each string followed by a zero: a
        // large table costs no allocation per string. Of the string's header
        // only the flags byte is kept (the run count and the phonetic size
        // serve to step over what follows its characters).
        struct UnicodeString
        {
            static constexpr quint32 kNoWideText = 0xFFFFFFFF;
            quint32 offset = 0;                 // in the 8-bit pool
            quint32 wideOffset = kNoWideText;   // in the wide pool
            quint8 flags = 0;
            // The form of the string's first piece in the file.
            bool IsWide() const { return flags & 0x01; }
        };
        // The 8-bit text of a string, zero-terminated.
        const char* Text(const UnicodeString& string) const;
        // The whole text of a string that its 8-bit text does not hold,
        // zero-terminated; null for the others.
        const char16_t* WideText(const UnicodeString& string) const;

        // The 8-bit form of a wide character, or -1 where the text has to end:
        // codes up to 0xFF give that byte, and the characters above it that
        // Windows-1252 holds (such as the euro sign and the French oe
        // ligature) give their byte in that code page, in which the cell texts
        // are decoded.
        static int Narrow(char16_t character);
        // The 8-bit text of a wide text, ending before its first character
        // without an 8-bit form.
        static std::string Narrow(const char16_t* wide);
        // Whether a text holding 16-bit characters needs its whole text kept:
        // one of its characters does not come back from the 8-bit text read as
        // Windows-1252.
        static bool NeedsWideText(std::u16string_view text);

        quint32 totalCount = 0;
        quint32 uniqueCount = 0;
        std::vector<UnicodeString> strings;

    protected:
        // False when a string runs past the table's data or the table holds
        // fewer strings than it announces. The record's data then becomes the
        // 8-bit pool: a table of megabytes is not held twice.
        bool Decode() override;

    private:
        bool ReadStrings();

        std::unique_ptr<char[]> m_text;     // the 8-bit pool
        quint64 m_textSize = 0;
        std::vector<char16_t> m_wideText;
    };

    class ExtSST : public TypedRecord<0x00FF>
    {
    };

    Workbook();

    // Reads the globals substream from its BOF up to and with its EOF; the
    // bytes taken, 0 when the stream is damaged.
    quint64 Read(RecordReader& reader);

    BOF bof;
    Window1 window1;
    std::vector<Font> fonts;
    std::vector<XF> xfs;
    std::vector<Style> styles;
    std::vector<BoundSheet> boundSheets;
    SharedStringTable sharedStringTable;
    ExtSST extSST;
    EndOfFile eof;
};

} // namespace YExcel
