#include "contacts/XlsWorksheet.h"

#include <algorithm>

namespace YExcel {

XlsWorksheet::XlsWorksheet(XlsWorkbook* owner, quint64 index)
    : m_owner(owner)
    , m_index(index)
{
}

void XlsWorksheet::Reset(quint64 rowCount, quint64 columnCount)
{
    m_rowCount = std::min(rowCount, kMaxRow + 1);
    m_columnCount = std::min(columnCount, kMaxColumn + 1);
    m_rows.clear();
    m_rows.resize(m_rowCount);
}

XlsCell* XlsWorksheet::CellAt(quint64 row, quint64 column)
{
    if (row > kMaxRow || column > kMaxColumn)
        return nullptr;
    if (column >= m_columnCount) {
        m_columnCount = column + 1;
        for (std::vector<XlsCell>& cells : m_rows)
            if (!cells.empty())
                cells.resize(m_columnCount);
    }
    if (row >= m_rowCount) {
        m_rowCount = row + 1;
        m_rows.resize(m_rowCount);
    }
    std::vector<XlsCell>& cells = m_rows[row];
    if (cells.size() < m_columnCount)
        cells.resize(m_columnCount);
    return &cells[column];
}

const XlsCell* XlsWorksheet::CellIfPresent(quint64 row, quint64 column) const
{
    if (row >= m_rowCount || column >= m_columnCount)
        return nullptr;
    const std::vector<XlsCell>& cells = m_rows[row];
    return column < cells.size() ? &cells[column] : nullptr;
}

} // namespace YExcel
