#pragma once

#include "contacts/XlsCell.h"

#include <memory>
#include <vector>

namespace YExcel {

class XlsWorkbook;

// A worksheet as a grid of cells from row 0 and column 0.
//
// A row that no cell was ever asked of holds no cells yet: the grid that a
// sheet's dimensions announce costs nothing until its cells are used, so a
// forged dimension record cannot make a small file take gigabytes. The rows
// that hold cells take them from large shared chunks, and their room grows by
// doubling, so a sheet whose columns keep growing is rebuilt a few times only.
class XlsWorksheet
{
public:
    static constexpr quint64 kMaxRow = 65535;
    static constexpr quint64 kMaxColumn = 255;

    XlsWorksheet(XlsWorkbook* owner, quint64 index);
    ~XlsWorksheet();

    XlsWorksheet(const XlsWorksheet&) = delete;
    XlsWorksheet& operator=(const XlsWorksheet&) = delete;

    XlsWorkbook* Owner() const { return m_owner; }
    quint64 Index() const { return m_index; }
    quint64 RowCount() const { return m_rowCount; }
    quint64 ColumnCount() const { return m_columnCount; }

    // Null beyond row 65535 or column 255; otherwise the cell, the grid
    // growing to hold it when it lies outside.
    XlsCell* CellAt(quint64 row, quint64 column)
    {
        if (row < m_rowCount && column < m_columnCount && m_rows[row])
            return &m_rows[row][column];
        return NewCellAt(row, column);
    }
    // The cell without growing anything; null where none was made.
    const XlsCell* CellIfPresent(quint64 row, quint64 column) const;

    // Makes the grid at least that large; counts beyond the limits are cut.
    void Grow(quint64 rowCount, quint64 columnCount);

private:
    XlsCell* NewCellAt(quint64 row, quint64 column);
    XlsCell* NewRow();
    void Widen(quint64 columns);

    XlsWorkbook* m_owner;
    quint64 m_index;
    quint64 m_rowCount = 0;
    quint64 m_columnCount = 0;
    quint64 m_rowCapacity = 0;              // cells held by each row that has cells
    std::vector<XlsCell*> m_rows;           // null: no cell made in that row
    std::vector<std::unique_ptr<XlsCell[]>> m_chunks;
    quint64 m_chunkFree = 0;                // cells left in the last chunk
};

} // namespace YExcel
