/*
 * Keeps one cell's value in 24 bytes. m_form packs three fields: where the 8-bit text lives (none,
 * inside m_place, a heap copy or a pointer to text owned elsewhere), where the wide text lives
 * (none, heap or shared) and which number m_value holds. Each setter first releases what the cell
 * owns through ClearText and ClearWide, then writes the new bytes and calls SetForms. Copies
 * duplicate only heap texts, and moves hand them over.
 */
#include "contacts/XlsCell.h"

#include <utility>

namespace YExcel {

// The total is 8 bytes of union, 14 of m_place, one type byte and one form byte. m_place is
// pointer-aligned so that a heap or shared pointer can be stored in its first bytes.
static_assert(sizeof(XlsCell) == 24, "a large sheet's grid is sized on 24 bytes a cell");

namespace {

std::size_t WideLength(const char16_t* text)
{
    std::size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// The copy includes the terminating zero, so length + 1 units are copied.
char16_t* WideCopy(const char16_t* text)
{
    const std::size_t length = WideLength(text);
    char16_t* copy = new char16_t[length + 1];
    std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
    return copy;
}

} // namespace

// Only heap copies are freed; shared texts are left to their owner.
XlsCell::~XlsCell()
{
    ClearText();
    ClearWide();
}

XlsCell::XlsCell(const XlsCell& other)
    : m_value(other.m_value)
    , m_type(other.m_type)
    , m_form(other.m_form)
{
    // Inline text is taken as it is. For a heap text, this copies the other cell's pointer, which
    // the next lines replace with a fresh copy so the two cells never free the same block.
    std::memcpy(m_place, other.m_place, kInline);
    if (TextFormOf() == kHeapText) {
        const char* text = other.TextPointer();
        const std::size_t length = std::strlen(text);
        char* copy = new char[length + 1];
        std::memcpy(copy, text, length + 1);
        std::memcpy(m_place, &copy, sizeof copy);
    }
    if (WideFormOf() == kHeapWide)
        m_value.wide = WideCopy(other.m_value.wide);
}

XlsCell::XlsCell(XlsCell&& other) noexcept
    : m_value(other.m_value)
    , m_type(other.m_type)
    , m_form(other.m_form)
{
    std::memcpy(m_place, other.m_place, kInline);
    // With its forms zeroed, the source no longer claims the heap texts whose pointers it still
    // holds, so its destructor frees nothing.
    other.m_form = 0;
    other.m_type = Undefined;
}

XlsCell& XlsCell::operator=(const XlsCell& other)
{
    if (this != &other)
        *this = XlsCell(other);
    return *this;
}

XlsCell& XlsCell::operator=(XlsCell&& other) noexcept
{
    if (this != &other) {
        ClearText();
        ClearWide();
        m_value = other.m_value;
        std::memcpy(m_place, other.m_place, kInline);
        m_type = other.m_type;
        m_form = other.m_form;
        other.m_form = 0;
        other.m_type = Undefined;
    }
    return *this;
}

const char* XlsCell::TextPointer() const
{
    const char* pointer;
    std::memcpy(&pointer, m_place, sizeof pointer);
    return pointer;
}

void XlsCell::FreeText()
{
    delete[] TextPointer();
}

void XlsCell::FreeWide()
{
    delete[] m_value.wide;
}

const char* XlsCell::Text() const
{
    switch (TextFormOf()) {
    case kInlineText:
        return m_place;
    case kHeapText:
    case kSharedText:
        return TextPointer();
    default:
        return nullptr;
    }
}

const char16_t* XlsCell::WideText() const
{
    return WideFormOf() != kNoWide ? m_value.wide : nullptr;
}

void XlsCell::SetText(const char* text)
{
    SetText(text, text ? std::strlen(text) : 0);
}

void XlsCell::SetText(const char* text, std::size_t length)
{
    ClearText();
    ClearWide();
    if (length == 0) {
        m_type = Undefined;
        return;
    }
    m_type = String;
    // Up to 13 bytes fit inside with their terminator: "12345" stays inline, while a 14-byte text
    // goes to the heap.
    if (length < kInline) {
        std::memcpy(m_place, text, length);
        m_place[length] = '\0';
        SetForms(kInlineText, kNoWide, NumberForm());
        return;
    }
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    std::memcpy(m_place, &copy, sizeof copy);
    SetForms(kHeapText, kNoWide, NumberForm());
}

void XlsCell::SetWideText(const char16_t* text)
{
    ClearText();
    ClearWide();
    if (!text || !*text) {
        m_type = Undefined;
        return;
    }
    m_type = WideString;
    m_value.wide = WideCopy(text);
    SetForms(kNoText, kHeapWide, kNoNumber);
}

void XlsCell::SetInteger(qint32 value)
{
    // The wide pointer shares the union with the number, so it must be released before the number
    // overwrites it.
    ClearWide();
    m_type = Integer;
    m_value.integer = value;
    SetForms(TextFormOf(), kNoWide, kInteger);
}

void XlsCell::SetReal(double value)
{
    ClearWide();
    m_type = Real;
    m_value.real = value;
    SetForms(TextFormOf(), kNoWide, kReal);
}

} // namespace YExcel
