#include "contacts/XlsCell.h"

namespace YExcel {

XlsCell::XlsCell() = default;

void XlsCell::SetText(const char* text)
{
    m_wideText.clear();
    if (!text || !*text) {
        m_type = Undefined;
        m_text.clear();
        return;
    }
    m_type = String;
    m_text.assign(text);
}

void XlsCell::SetWideText(const char16_t* text)
{
    m_text.clear();
    if (!text || !*text) {
        m_type = Undefined;
        m_wideText.clear();
        return;
    }
    m_type = WideString;
    m_wideText.assign(text);
}

void XlsCell::SetInteger(qint32 value)
{
    m_type = Integer;
    m_integer = value;
}

void XlsCell::SetReal(double value)
{
    m_type = Real;
    m_real = value;
}

} // namespace YExcel
