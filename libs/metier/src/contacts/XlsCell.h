#pragma once

#include <QtGlobal>

#include <cstring>

namespace YExcel {

// One cell of a worksheet grid. Once the grid is built, every cell that
// received a value holds it as 8-bit text (type 3), its number kept beside it.
// A text with characters that have no 8-bit form is kept whole beside its
// 8-bit text, which ends before the first of them.
//
// A large sheet's grid stays at 24 bytes a cell: a number's text of up to 13
// bytes sits inside the cell, and the texts of the grid (the workbook's string
// table, its store of other cell texts) are pointed to, not copied. Only a
// text given to SetText or SetWideText is copied, to the heap when long.
class XlsCell
{
public:
    enum Type : qint32 { Undefined = 0, Integer = 1, Real = 2, String = 3, WideString = 4 };

    XlsCell() = default;
    ~XlsCell();
    XlsCell(const XlsCell& other);
    XlsCell& operator=(const XlsCell& other);
    XlsCell(XlsCell&& other) noexcept;
    XlsCell& operator=(XlsCell&& other) noexcept;

    qint32 Type() const { return m_type; }
    // The number the cell received, or 0 when it holds none of that kind.
    qint32 IntegerValue() const { return NumberForm() == kInteger ? m_value.integer : 0; }
    double RealValue() const { return NumberForm() == kReal ? m_value.real : 0.0; }

    // The 8-bit text (zero-terminated), whatever the type; null without text.
    const char* Text() const;
    // The whole text (zero-terminated) of a wide-text cell, or of a text whose
    // characters the 8-bit text does not all hold; null otherwise.
    const char16_t* WideText() const;

    // An empty text leaves the cell undefined without any text.
    void SetText(const char* text);
    // The same for a text whose length is known (no zero byte inside).
    void SetText(const char* text, std::size_t length);
    void SetWideText(const char16_t* text);
    // Points the cell at texts that outlive it instead of copying them: the
    // 8-bit text and, when that does not hold every character, the whole
    // text (else null). Type 3, or 4 when only the whole text is there.
    void SetSharedText(const char* text, const char16_t* wholeText)
    {
        ClearText();
        ClearWide();
        const bool hasText = text && *text;
        const bool hasWhole = wholeText && *wholeText;
        if (hasText)
            std::memcpy(m_place, &text, sizeof text);
        if (hasWhole)
            m_value.wide = wholeText;
        SetForms(hasText ? kSharedText : kNoText, hasWhole ? kSharedWide : kNoWide,
                 hasWhole ? kNoNumber : NumberForm());
        m_type = hasText ? String : hasWhole ? WideString : Undefined;
    }
    // Whether the texts are pointed to (SetSharedText) rather than held: they
    // then stay where they are for as long as their owner lives.
    bool HasSharedText() const { return TextFormOf() == kSharedText || WideFormOf() == kSharedWide; }
    // A number keeps the 8-bit text; a wide text goes.
    void SetInteger(qint32 value);
    void SetReal(double value);

private:
    static constexpr std::size_t kInline = 14;
    enum TextForm : quint8 { kNoText = 0, kInlineText = 1, kHeapText = 2, kSharedText = 3 };
    enum WideForm : quint8 { kNoWide = 0, kHeapWide = 1, kSharedWide = 2 };
    enum NumberKind : quint8 { kNoNumber = 0, kInteger = 1, kReal = 2 };

    TextForm TextFormOf() const { return TextForm(m_form & 0x03); }
    WideForm WideFormOf() const { return WideForm((m_form >> 2) & 0x03); }
    NumberKind NumberForm() const { return NumberKind((m_form >> 4) & 0x03); }
    void SetForms(TextForm text, WideForm wide, NumberKind number)
    {
        m_form = quint8(text | (wide << 2) | (number << 4));
    }
    const char* TextPointer() const;
    void ClearText()
    {
        if (TextFormOf() == kHeapText)
            FreeText();
        m_form &= quint8(~0x03);
    }
    void ClearWide()
    {
        if (WideFormOf() == kNoWide)
            return;
        if (WideFormOf() == kHeapWide)
            FreeWide();
        m_value.wide = nullptr;
        m_form &= quint8(~0x0C);
    }
    void FreeText();
    void FreeWide();

    // The number, or (never with a number) the whole text.
    union Value {
        double real;
        qint32 integer;
        const char16_t* wide;
    } m_value {};
    // The text inside, or in its first bytes the pointer to it.
    alignas(void*) char m_place[kInline] {};
    quint8 m_type = Undefined;
    quint8 m_form = 0;
};

} // namespace YExcel
