#include "contacts/XlsCell.h"

#include <utility>

namespace YExcel {

namespace {

std::size_t WideLength(const char16_t* text)
{
    std::size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

} // namespace

XlsCell::XlsCell() = default;

XlsCell::~XlsCell()
{
    Clear();
}

XlsCell::XlsCell(const XlsCell& other)
    : m_type(other.m_type)
    , m_integer(other.m_integer)
    , m_real(other.m_real)
{
    if (other.Form() == kHeapWide)
        SetWideText(other.WideText());
    else if (other.Form() == kHeapText)
        SetText(other.Text());
    else
        std::memcpy(m_place, other.m_place, kInline);
    m_type = other.m_type;
}

XlsCell::XlsCell(XlsCell&& other) noexcept
    : m_type(other.m_type)
    , m_integer(other.m_integer)
    , m_real(other.m_real)
{
    std::memcpy(m_place, other.m_place, kInline);
    std::memset(other.m_place, 0, kInline);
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
        Clear();
        m_type = other.m_type;
        m_integer = other.m_integer;
        m_real = other.m_real;
        std::memcpy(m_place, other.m_place, kInline);
        std::memset(other.m_place, 0, kInline);
    }
    return *this;
}

void* XlsCell::HeapPointer() const
{
    void* pointer;
    std::memcpy(&pointer, m_place, sizeof pointer);
    return pointer;
}

void XlsCell::Clear()
{
    if (Form() == kHeapText)
        delete[] static_cast<char*>(HeapPointer());
    else if (Form() == kHeapWide)
        delete[] static_cast<char16_t*>(HeapPointer());
    std::memset(m_place, 0, kInline);
}

const char* XlsCell::Text() const
{
    if (Form() == kHeapText)
        return static_cast<const char*>(HeapPointer());
    if (Form() == kHeapWide || m_place[0] == '\0')
        return nullptr;
    return m_place;
}

const char16_t* XlsCell::WideText() const
{
    return Form() == kHeapWide ? static_cast<const char16_t*>(HeapPointer()) : nullptr;
}

void XlsCell::SetText(const char* text)
{
    Clear();
    if (!text || !*text) {
        m_type = Undefined;
        return;
    }
    m_type = String;
    const std::size_t length = std::strlen(text);
    if (length < kInline) {
        std::memcpy(m_place, text, length + 1);
        return;
    }
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    std::memcpy(m_place, &copy, sizeof copy);
    m_place[kInline - 1] = kHeapText;
}

void XlsCell::SetWideText(const char16_t* text)
{
    Clear();
    if (!text || !*text) {
        m_type = Undefined;
        return;
    }
    m_type = WideString;
    const std::size_t length = WideLength(text);
    char16_t* copy = new char16_t[length + 1];
    std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
    std::memcpy(m_place, &copy, sizeof copy);
    m_place[kInline - 1] = kHeapWide;
}

void XlsCell::SetInteger(qint32 value)
{
    if (Form() == kHeapWide)
        Clear();
    m_type = Integer;
    m_integer = value;
}

void XlsCell::SetReal(double value)
{
    if (Form() == kHeapWide)
        Clear();
    m_type = Real;
    m_real = value;
}

} // namespace YExcel
