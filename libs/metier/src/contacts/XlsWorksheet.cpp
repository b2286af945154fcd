/*
 * Keeps a sheet's cells as one pointer per row, where each non-null row points to m_rowCapacity
 * cells carved out of shared chunks. Grow raises the counts, NewCellAt makes a row on its first
 * use, and Widen moves every made row to longer rows once the columns pass the capacity.
 */
#include "contacts/XlsWorksheet.h"

#include <algorithm>
#include <utility>

namespace YExcel {

namespace {

// A row capacity is at most 256, so a chunk always holds 16384 cells: 64 rows of 256, or 2048 rows
// of 8.
constexpr quint64 kChunkCells = 16384;

} // namespace

XlsWorksheet::XlsWorksheet(XlsWorkbook* owner, quint64 index)
    : m_owner(owner)
    , m_index(index)
{
}

XlsWorksheet::~XlsWorksheet() = default;

void XlsWorksheet::Grow(quint64 rowCount, quint64 columnCount)
{
    columnCount = std::min(columnCount, kMaxColumn + 1);
    if (columnCount > m_columnCount) {
        m_columnCount = columnCount;
        if (m_columnCount > m_rowCapacity)
            Widen(m_columnCount);
    }
    rowCount = std::min(rowCount, kMaxRow + 1);
    if (rowCount > m_rowCount) {
        m_rowCount = rowCount;
        m_rows.resize(m_rowCount, nullptr);
    }
}

XlsCell* XlsWorksheet::NewRow()
{
    if (m_chunkFree < m_rowCapacity) {
        m_chunks.push_back(std::make_unique<XlsCell[]>(std::max(kChunkCells, m_rowCapacity)));
        m_chunkFree = std::max(kChunkCells, m_rowCapacity);
    }
    const quint64 size = std::max(kChunkCells, m_rowCapacity);
    // Rows are handed out from the front: with 16384 cells and a capacity of 8, the first row
    // starts at 0 and the next at 8.
    XlsCell* row = m_chunks.back().get() + (size - m_chunkFree);
    m_chunkFree -= m_rowCapacity;
    return row;
}

// Every row with cells moves to rows of the new, at least doubled, room.
void XlsWorksheet::Widen(quint64 columns)
{
    const quint64 oldCapacity = m_rowCapacity;
    m_rowCapacity = std::min(kMaxColumn + 1, std::max(columns, 2 * oldCapacity));
    std::vector<std::unique_ptr<XlsCell[]>> oldChunks;
    // The old chunks stay alive in oldChunks until every row has moved out of them. Any cell
    // pointer taken before this call is no longer valid after it.
    oldChunks.swap(m_chunks);
    m_chunkFree = 0;
    for (XlsCell*& row : m_rows) {
        if (!row)
            continue;
        XlsCell* wider = NewRow();
        std::move(row, row + oldCapacity, wider);
        row = wider;
    }
}

XlsCell* XlsWorksheet::NewCellAt(quint64 row, quint64 column)
{
    if (row > kMaxRow || column > kMaxColumn)
        return nullptr;
    Grow(row + 1, column + 1);
    XlsCell*& cells = m_rows[row];
    if (!cells)
        cells = NewRow();
    return &cells[column];
}

const XlsCell* XlsWorksheet::CellIfPresent(quint64 row, quint64 column) const
{
    if (row >= m_rowCount || column >= m_columnCount)
        return nullptr;
    const XlsCell* cells = m_rows[row];
    return cells ? &cells[column] : nullptr;
}

} // namespace YExcel
