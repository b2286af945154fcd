#pragma once

#include <QtGlobal>

#include <string>

namespace YExcel {

// One cell of a worksheet grid. Once the grid is built, every cell that
// received a value holds it as 8-bit text (type 3), its number kept beside it.
class XlsCell
{
public:
    enum Type : qint32 { Undefined = 0, Integer = 1, Real = 2, String = 3, WideString = 4 };

    XlsCell();

    qint32 Type() const { return m_type; }
    qint32 IntegerValue() const { return m_integer; }
    double RealValue() const { return m_real; }

    // The 8-bit text (zero-terminated), whatever the type; null without text.
    const char* Text() const { return m_text.empty() ? nullptr : m_text.c_str(); }
    // The wide text (zero-terminated); null without one.
    const char16_t* WideText() const { return m_wideText.empty() ? nullptr : m_wideText.c_str(); }

    // An empty text leaves the cell undefined without any text.
    void SetText(const char* text);
    void SetWideText(const char16_t* text);
    void SetInteger(qint32 value);
    void SetReal(double value);

private:
    qint32 m_type = Undefined;
    qint32 m_integer = 0;
    double m_real = 0.0;
    std::string m_text;
    std::u16string m_wideText;
};

} // namespace YExcel
