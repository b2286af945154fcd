#pragma once

#include "contacts/XlsCell.h"

#include <vector>

namespace YExcel {

class XlsWorkbook;

// A worksheet as a grid of cells from row 0 and column 0. A row that no cell
// was ever asked of holds no cells yet: the grid that a sheet's dimensions
// announce costs nothing until its cells are used, so a forged dimension
// record cannot make a small file take gigabytes.
class XlsWorksheet
{
public:
    static constexpr quint64 kMaxRow = 65535;
    static constexpr quint64 kMaxColumn = 255;

    XlsWorksheet(XlsWorkbook* owner, quint64 index);

    XlsWorkbook* Owner() const { return m_owner; }
    quint64 Index() const { return m_index; }
    quint64 RowCount() const { return m_rowCount; }
    quint64 ColumnCount() const { return m_columnCount; }

    // Null beyond row 65535 or column 255; otherwise the cell, the grid
    // growing to hold it when it lies outside.
    XlsCell* CellAt(quint64 row, quint64 column);
    // The cell without growing anything; null where none was made.
    const XlsCell* CellIfPresent(quint64 row, quint64 column) const;

    // Sets the grid's size, every cell empty; counts beyond the limits are cut.
    void Reset(quint64 rowCount, quint64 columnCount);

private:
    XlsWorkbook* m_owner;
    quint64 m_index;
    quint64 m_rowCount = 0;
    quint64 m_columnCount = 0;
    std::vector<std::vector<XlsCell>> m_rows;
};

} // namespace YExcel
