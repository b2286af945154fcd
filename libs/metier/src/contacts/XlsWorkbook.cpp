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
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    cell.SetText(text, std::size_t(end - text));
}

void SetRealText(XlsCell& cell, double value)
{
    cell.SetReal(value);
    char text[400];
    // "%.0f" rounds the exact value to the nearest whole number, ties to
    // even, as nearbyint does: below 2^63 the whole number is written
    // directly. A negative value that rounds to zero keeps its "-0".
    const double whole = std::nearbyint(value);
    if (std::isfinite(whole) && std::fabs(whole) < 9.0e18 && !(whole == 0.0 && std::signbit(whole))) {
        const auto end = std::to_chars(text, text + sizeof text, static_cast<long long>(whole)).ptr;
        cell.SetText(text, std::size_t(end - text));
        return;
    }
    std::snprintf(text, sizeof text, "%.0f", value);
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
    m_cellTexts.Clear();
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
    RecordReader reader(
        [this, &location](quint64 offset, char* buffer, quint64 size) {
            return m_reader.ReadStreamPart(location, offset, size, buffer);
        },
        location.size);
    ParseStream(reader);
    if (m_streamDamaged) {
        m_globals = Workbook();
        m_worksheets.clear();
        m_sheets.clear();
        m_cellTexts.Clear();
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
    m_sheets.clear();
    m_globals = Workbook();
    m_worksheets.clear();
    m_cellTexts.Clear();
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

void XlsWorkbook::SetCellText(XlsCell& cell, const Record::UnicodeText& text)
{
    using Table = Workbook::SharedStringTable;
    std::string narrow;
    narrow.reserve(text.text.size());
    for (char16_t character : text.text) {
        const int byte = text.eightBit ? int(character) : Table::Narrow(character);
        if (byte < 0)
            break;
        narrow.push_back(char(byte));
    }
    const bool whole = !text.eightBit && Table::NeedsWideText(text.text);
    cell.SetSharedText(narrow.empty() ? nullptr : m_cellTexts.Keep(narrow),
                       whole ? m_cellTexts.Keep(std::u16string_view(text.text)) : nullptr);
}

// Cells the dimensions leave out are still read, the grid growing to hold
// them; records naming a column beyond 255 or a shared string the table does
// not hold are ignored.
void XlsWorkbook::BuildCells(const Worksheet::CellTable::RowBlock& rowBlock, XlsWorksheet& sheet)
{
    using Formula = CellBlock::Formula;
    const auto& table = m_globals.sharedStringTable;
    const auto& strings = table.strings;
    for (const CellBlock& block : rowBlock.cellBlocks) {
        const quint64 row = block.RowIndex();
        if (const auto* label = std::get_if<CellBlock::LabelSST>(&block.cell)) {
            if (label->stringIndex >= strings.size())
                continue;
            if (XlsCell* cell = sheet.CellAt(row, label->column)) {
                const auto& string = strings[label->stringIndex];
                cell->SetSharedText(table.Text(string), table.WideText(string));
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
        } else if (const auto* text = std::get_if<CellBlock::Label>(&block.cell)) {
            if (XlsCell* cell = sheet.CellAt(row, text->column))
                SetCellText(*cell, text->text);
        } else if (const auto* richText = std::get_if<CellBlock::RString>(&block.cell)) {
            if (XlsCell* cell = sheet.CellAt(row, richText->column))
                SetCellText(*cell, richText->text);
        } else if (const auto* formula = std::get_if<Formula>(&block.cell)) {
            // The result the file holds; an error or an empty text leaves the
            // cell empty, like an error value.
            const Formula::ResultKind kind = formula->Result();
            const Formula::String* string = formula->StringRecord();
            if (kind == Formula::ErrorResult || kind == Formula::EmptyResult
                || (kind == Formula::TextResult && !string))
                continue;
            XlsCell* cell = sheet.CellAt(row, formula->column);
            if (!cell)
                continue;
            if (kind == Formula::NumberResult)
                SetRealText(*cell, formula->NumberValue());
            else if (kind == Formula::BooleanResult)
                SetIntegerText(*cell, formula->BooleanValue() ? 1 : 0);
            else
                SetCellText(*cell, string->text);
        }
        // Blank cells stay empty.
    }
}

} // namespace YExcel
