#pragma once

#include "contacts/CompoundFileReader.h"
#include "contacts/TextArena.h"
#include "contacts/Workbook.h"
#include "contacts/Worksheet.h"
#include "contacts/XlsWorksheet.h"

#include <memory>
#include <vector>

namespace YExcel {

// The XLS workbook reader: loads an .xls file and offers its worksheets as
// grids of cells whose values have been turned into text. It only reads.
class XlsWorkbook
{
public:
    XlsWorkbook();
    ~XlsWorkbook();

    XlsWorkbook(const XlsWorkbook&) = delete;
    XlsWorkbook& operator=(const XlsWorkbook&) = delete;

    // The path in the local 8-bit form. False when the file cannot be opened,
    // is not a compound file, holds no "Workbook" stream or is damaged.
    bool LoadFile(const char* fileName);

    // Null when the index is not below the number of sheets.
    XlsWorksheet* Sheet(quint64 index);
    quint64 SheetCount() const { return m_sheets.size(); }

    // Reads the records of a workbook stream into the globals and the list of
    // worksheets, and builds each worksheet's grid of cells from its row
    // blocks as they are read; returns the bytes walked. A stream that does
    // not open with a BOF record yields no worksheet.
    quint64 ParseStream(const char* bytes, quint64 size);
    quint64 ParseStream(RecordReader& reader);
    // Whether the last ParseStream met a damaged record.
    bool StreamDamaged() const { return m_streamDamaged; }

    CompoundFileReader& Container() { return m_reader; }
    const Workbook& Globals() const { return m_globals; }
    const std::vector<Worksheet>& Worksheets() const { return m_worksheets; }

private:
    // Fills the cells of one row block into the sheet's grid.
    void BuildCells(const Worksheet::CellTable::RowBlock& rowBlock, XlsWorksheet& sheet);
    // A text that is not in the shared strings: kept in the arena, the cell
    // pointing to it.
    void SetCellText(XlsCell& cell, const Record::UnicodeText& text);

    CompoundFileReader m_reader;
    Workbook m_globals;
    std::vector<Worksheet> m_worksheets;
    std::vector<std::unique_ptr<XlsWorksheet>> m_sheets;
    TextArena m_cellTexts;      // the texts of cells outside the shared strings
    bool m_streamDamaged = false;
};

} // namespace YExcel
