#include "contacts/XlsWorkbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace YExcel {

using CellBlock = Worksheet::CellTable::RowBlock::CellBlock;

namespace {

// Numbers become the text printf gives with "%d" or "%.0f". The text of a very
// large real is written whole rather than cut.
void SetIntegerText(XlsCell& cell, qint32 value)
{
    cell.SetInteger(value);
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    cell.SetText(text);
}

void SetRealText(XlsCell& cell, double value)
{
    cell.SetReal(value);
    char text[400];
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e18
        && !(value == 0.0 && std::signbit(value))) {
        // Whole numbers (telephone numbers, postal codes) are the common case.
        const auto end = std::to_chars(text, text + sizeof text - 1, static_cast<long long>(value)).ptr;
        *end = '\0';
    } else {
        std::snprintf(text, sizeof text, "%.0f", value);
    }
    cell.SetText(text);
}

// An RK number: bit 1 set holds a 30-bit integer, otherwise the high 30 bits
// of a double; bit 0 set means the value was multiplied by 100.
void SetRkText(XlsCell& cell, quint32 rk)
{
    const bool divided = rk & 0x01;
    if (rk & 0x02) {
        qint32 value = qint32(rk) >> 2;
        if (divided)
            value = qint32(value * 0.01);
        SetIntegerText(cell, value);
        return;
    }
    const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (divided)
        value *= 0.01;
    SetRealText(cell, value);
}

} // namespace

XlsWorkbook::XlsWorkbook() = default;

XlsWorkbook::~XlsWorkbook() = default;

bool XlsWorkbook::LoadFile(const char* fileName)
{
    m_sheets.clear();
    m_globals = Workbook();
    m_worksheets.clear();
    m_streamDamaged = false;
    if (!m_reader.LoadContainer(fileName))
        return false;
    // A document without a "Workbook" stream (an older workbook format, or
    // another document renamed) is refused rather than loaded empty.
    CompoundFileReader::StreamLocation location;
    if (m_reader.LocateStream(u"Workbook", location) != CompoundFileReader::StreamRead)
        return false;
    // The stream is read through a window as its records are parsed, not
    // copied whole into memory first.
    quint64 offset = 0;
    RecordReader reader(
        [this, &location, &offset](char* buffer, quint64 size) -> qint64 {
            size = std::min(size, location.size - offset);
            if (!m_reader.ReadStreamPart(location, offset, size, buffer))
                return -1;
            offset += size;
            return qint64(size);
        },
        location.size);
    ParseStream(reader);
    if (m_streamDamaged) {
        m_globals = Workbook();
        m_worksheets.clear();
        m_sheets.clear();
        return false;
    }
    return true;
}

XlsWorksheet* XlsWorkbook::Sheet(quint64 index)
{
    return index < m_sheets.size() ? m_sheets[index].get() : nullptr;
}

quint64 XlsWorkbook::ParseStream(const char* bytes, quint64 size)
{
    RecordReader reader(bytes, size);
    return ParseStream(reader);
}

quint64 XlsWorkbook::ParseStream(RecordReader& reader)
{
    m_streamDamaged = false;
    m_globals = Workbook();
    m_worksheets.clear();
    m_sheets.clear();
    if (reader.Next() != BOF::kType)
        return 0;
    const quint64 start = reader.Position();
    do {
        BOF bof;
        quint64 taken = bof.Read(reader.Data(), reader.Available());
        if (taken != 0) {
            if (bof.type == BOF::kGlobals) {
                taken = m_globals.Read(reader);
            } else if (bof.type == BOF::kWorksheet) {
                Worksheet& worksheet = m_worksheets.emplace_back();
                auto sheet = std::make_unique<XlsWorksheet>(this, m_sheets.size());
                // The grid starts as large as the dimensions read before the
                // first row block, and grows for cells beyond them.
                bool sized = false;
                taken = worksheet.Read(reader, [&](const Worksheet::CellTable::RowBlock& rowBlock) {
                    if (!sized) {
                        sheet->Grow(worksheet.dimensions.lastUsedRowPlusOne, worksheet.dimensions.lastUsedColumnPlusOne);
                        sized = true;
                    }
                    BuildCells(rowBlock, *sheet);
                });
                sheet->Grow(worksheet.dimensions.lastUsedRowPlusOne, worksheet.dimensions.lastUsedColumnPlusOne);
                m_sheets.push_back(std::move(sheet));
            } else {
                // Any other kind of sheet: only its BOF is stepped over, and
                // the walk ends unless another BOF follows.
                reader.Advance(taken);
            }
        }
        if (taken == 0 || reader.Failed()) {
            m_streamDamaged = true;
            return reader.Position() - start;
        }
    } while (!reader.AtEnd() && reader.Next() == BOF::kType);
    return reader.Position() - start;
}

// Cells the dimensions leave out are still read, the grid growing to hold
// them; records naming a column beyond 255 or a shared string the table does
// not hold are ignored.
void XlsWorkbook::BuildCells(const Worksheet::CellTable::RowBlock& rowBlock, XlsWorksheet& sheet)
{
    const auto& strings = m_globals.sharedStringTable.strings;
    for (const CellBlock& block : rowBlock.cellBlocks) {
        const quint64 row = block.RowIndex();
        if (const auto* label = std::get_if<CellBlock::LabelSST>(&block.cell)) {
            if (label->stringIndex >= strings.size())
                continue;
            XlsCell* cell = sheet.CellAt(row, label->column);
            if (!cell)
                continue;
            const auto& table = m_globals.sharedStringTable;
            const auto& string = strings[label->stringIndex];
            if (!string.IsWide()) {
                cell->SetText(table.Text(string));
            } else {
                cell->SetWideText(table.WideText(string));
                cell->SetText(Workbook::SharedStringTable::Narrow(table.WideText(string)).c_str());
            }
        } else if (const auto* number = std::get_if<CellBlock::Number>(&block.cell)) {
            if (XlsCell* cell = sheet.CellAt(row, number->column))
                SetRealText(*cell, number->value);
        } else if (const auto* rk = std::get_if<CellBlock::RK>(&block.cell)) {
            if (XlsCell* cell = sheet.CellAt(row, rk->column))
                SetRkText(*cell, rk->rk);
        } else if (const auto* mulRk = std::get_if<CellBlock::MulRK>(&block.cell)) {
            for (std::size_t i = 0; i < mulRk->values.size(); ++i)
                if (XlsCell* cell = sheet.CellAt(row, quint64(mulRk->firstColumn) + i))
                    SetRkText(*cell, mulRk->values[i].rk);
        } else if (const auto* boolErr = std::get_if<CellBlock::BoolErr>(&block.cell)) {
            if (boolErr->error)
                continue;
            if (XlsCell* cell = sheet.CellAt(row, boolErr->column))
                SetIntegerText(*cell, qint8(boolErr->value));
        }
        // Formulas and blank cells leave their cells empty, whatever
        // result a formula holds.
    }
}

} // namespace YExcel
