#pragma once

#include <QtGlobal>

#include <cstring>

namespace YExcel {

// One cell of a worksheet grid. Once the grid is built, every cell that
// received a value holds it as 8-bit text (type 3), its number kept beside it.
//
// A cell holds 8-bit text or (type 4 only) wide text, never both, in one
// place: a text of up to 15 bytes sits inside the cell, a longer one or a wide
// one on the heap. A large sheet's grid stays at 32 bytes a cell.
class XlsCell
{
public:
    enum Type : qint32 { Undefined = 0, Integer = 1, Real = 2, String = 3, WideString = 4 };

    XlsCell();
    ~XlsCell();
    XlsCell(const XlsCell& other);
    XlsCell& operator=(const XlsCell& other);
    XlsCell(XlsCell&& other) noexcept;
    XlsCell& operator=(XlsCell&& other) noexcept;

    qint32 Type() const { return m_type; }
    qint32 IntegerValue() const { return m_integer; }
    double RealValue() const { return m_real; }

    // The 8-bit text (zero-terminated), whatever the type; null without text.
    const char* Text() const;
    // The wide text (zero-terminated); null without one.
    const char16_t* WideText() const;

    // An empty text leaves the cell undefined without any text.
    void SetText(const char* text);
    void SetWideText(const char16_t* text);
    // A number keeps the 8-bit text; a wide text goes.
    void SetInteger(qint32 value);
    void SetReal(double value);

private:
    static constexpr std::size_t kInline = 16;
    // Last byte of the text place: 0 for a text held inside (its terminator
    // lies at or before it), otherwise the text is on the heap.
    static constexpr char kHeapText = 1;
    static constexpr char kHeapWide = 2;

    char Form() const { return m_place[kInline - 1]; }
    void* HeapPointer() const;
    void Clear();

    qint32 m_type = Undefined;
    qint32 m_integer = 0;
    double m_real = 0.0;
    alignas(void*) char m_place[kInline] {};
};

} // namespace YExcel
