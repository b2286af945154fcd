/*
 * Decodes the records of one worksheet substream and walks it record by record. Worksheet::Read
 * passes each record through the reader's Walk up to the sheet's EOF: the sheet's own BOF, INDEX,
 * DIMENSIONS and WINDOW2 are decoded into its members, and a nested BOF is skipped whole. A ROW or
 * cell record hands control to CellTable::Read, which reads consecutive row blocks either into
 * rowBlocks or into one reused block handed to a consumer. RowBlock::Read collects ROW records,
 * then one CellBlock per cell record; each CellBlock holds a single decoded record in a variant,
 * and a formula also takes the records that follow it. Every Read returns the bytes taken, or 0 on
 * damage, and a 0 from any level makes its callers return 0 too.
 */
#include "contacts/Worksheet.h"

#include <algorithm>

namespace YExcel {

using RowBlock = Worksheet::CellTable::RowBlock;
using CellBlock = RowBlock::CellBlock;
using Formula = CellBlock::Formula;

namespace {

// The records a sheet reads itself: a row block ends before them.
bool EndsRowBlock(int type)
{
    // Worksheet::Read dispatches these records itself. RowBlock::Read returns before them without
    // advancing, so the Walk callback still sees them.
    switch (type) {
    case BOF::kType:
    case EndOfFile::kType:
    case Worksheet::Index::kType:
    case Worksheet::Dimensions::kType:
    case Worksheet::Window2::kType:
        return true;
    default:
        return false;
    }
}

std::vector<char> BytesFrom(const Record& record, quint32 offset)
{
    // An offset at or past the end gives an empty vector. For example, a SHRFMLA with exactly 8
    // bytes of data gets no formula bytes.
    if (offset >= record.dataSize)
        return {};
    return std::vector<char>(record.Data() + offset, record.Data() + record.dataSize);
}

} // namespace

bool Worksheet::Index::Decode()
{
    reserved = U32(0);
    firstRow = U32(4);
    lastRowPlusOne = U32(8);
    columnWidthPosition = U32(12);
    dbCellPositions.clear();
    // Each position takes 4 bytes from offset 16 on, and a shorter tail is dropped. With 22 bytes
    // only offset 16 fits, since 20 + 4 > 22. The 64-bit sum keeps the test from wrapping near the
    // top of the range.
    for (quint32 offset = 16; quint64(offset) + 4 <= dataSize; offset += 4)
        dbCellPositions.push_back(U32(offset));
    return true;
}

bool Worksheet::Dimensions::Decode()
{
    // All five fields span 14 bytes, so shorter data is refused rather than read past its end.
    if (!Holds(14))
        return false;
    firstUsedRow = U32(0);
    lastUsedRowPlusOne = U32(4);
    firstUsedColumn = U16(8);
    lastUsedColumnPlusOne = U16(10);
    reserved = U16(12);
    return true;
}

bool Worksheet::Window2::Decode()
{
    options = U16(0);
    firstVisibleRow = U16(2);
    firstVisibleColumn = U16(4);
    gridLineColour = U16(6);
    reserved = U16(8);
    pageBreakZoom = U16(10);
    normalZoom = U16(12);
    reserved2 = U32(14);
    return true;
}

bool RowBlock::Row::Decode()
{
    row = U16(0);
    firstColumn = U16(2);
    lastColumnPlusOne = U16(4);
    height = U16(6);
    reserved1 = U16(8);
    reserved2 = U16(10);
    options = U32(12);
    return true;
}

bool RowBlock::DBCell::Decode()
{
    firstRowOffset = U32(0);
    cellOffsets.clear();
    // The cell offsets are 2 bytes each from offset 4 on. An odd trailing byte is dropped.
    for (quint32 offset = 4; quint64(offset) + 2 <= dataSize; offset += 2)
        cellOffsets.push_back(U16(offset));
    return true;
}

bool CellBlock::BoolErr::Decode()
{
    if (!CellRecord::Decode())
        return false;
    value = U8(6);
    error = U8(7);
    return true;
}

bool CellBlock::LabelSST::Decode()
{
    if (!CellRecord::Decode())
        return false;
    stringIndex = U32(6);
    return true;
}

bool CellBlock::Label::Decode()
{
    if (!CellRecord::Decode())
        return false;
    text = ReadUnicodeText(6);
    return true;
}

bool CellBlock::RString::Decode()
{
    if (!CellRecord::Decode())
        return false;
    text = ReadUnicodeText(6);
    return true;
}

bool CellBlock::MulBlank::Decode()
{
    row = U16(0);
    firstColumn = U16(2);
    xfIndices.clear();
    // The loop stops 2 bytes short, so the last 2 bytes give lastColumn instead of an XF index.
    // With 10 bytes of data, offsets 4 and 6 are read, and lastColumn comes from offset 8.
    for (quint32 offset = 4; quint64(offset) + 4 <= dataSize; offset += 2)
        xfIndices.push_back(U16(offset));
    lastColumn = dataSize >= 2 ? U16(dataSize - 2) : 0;
    return true;
}

bool CellBlock::MulRK::Decode()
{
    // The layout is 4 header bytes, 6 per value, then a 2-byte last column, so the size is 6 + 6n.
    // Holds(12) asks for at least one value. For example, 18 bytes give n = 2.
    if (!Holds(12) || (dataSize - 6) % 6 != 0)
        return false;
    row = U16(0);
    firstColumn = U16(2);
    lastColumn = U16(dataSize - 2);
    const quint32 count = (dataSize - 6) / 6;
    // The order test comes first, so the subtraction cannot wrap. With 2 values, lastColumn must
    // equal firstColumn + 1.
    if (lastColumn < firstColumn || quint32(lastColumn - firstColumn) + 1 != count)
        return false;
    values.resize(count);
    for (quint32 i = 0; i < count; ++i)
        values[i] = { U16(4 + 6 * i), U32(6 + 6 * i) };
    return true;
}

bool CellBlock::Number::Decode()
{
    if (!CellRecord::Decode())
        return false;
    value = F64(6);
    return true;
}

bool CellBlock::RK::Decode()
{
    if (!CellRecord::Decode())
        return false;
    rk = U32(6);
    return true;
}

bool Formula::Array::Decode()
{
    firstRow = U16(0);
    lastRow = U16(2);
    firstColumn = U8(4);
    lastColumn = U8(5);
    options = U16(6);
    reserved = U32(8);
    // The formula bytes follow the 12-byte header.
    formula = BytesFrom(*this, 12);
    return true;
}

bool Formula::ShrFmla::Decode()
{
    firstRow = U16(0);
    lastRow = U16(2);
    firstColumn = U8(4);
    lastColumn = U8(5);
    reserved = U16(6);
    formula = BytesFrom(*this, 8);
    return true;
}

bool Formula::Table::Decode()
{
    firstRow = U16(0);
    lastRow = U16(2);
    firstColumn = U8(4);
    lastColumn = U8(5);
    options = U16(6);
    firstInputRow = U16(8);
    firstInputColumn = U16(10);
    secondInputRow = U16(12);
    secondInputColumn = U16(14);
    return true;
}

bool Formula::String::Decode()
{
    text = ReadUnicodeText(0);
    return true;
}

// Bytes 6 and 7 of the result all ones (a NaN that no computation gives) mark
// a result that is not a number; byte 0 then says which.
Formula::ResultKind Formula::Result() const
{
    if (result[6] != 0xFF || result[7] != 0xFF)
        return NumberResult;
    switch (result[0]) {
    case 0:
        return TextResult;
    case 1:
        return BooleanResult;
    case 2:
        return ErrorResult;
    default:
        return EmptyResult;
    }
}

double Formula::NumberValue() const
{
    // These are the same eight bytes as result, read as a double. They are meaningful only when
    // Result() gives NumberResult.
    return F64(6);
}

bool Formula::Decode()
{
    if (!CellRecord::Decode())
        return false;
    // Bytes 6 to 13 of the data are copied into result, and the options field follows at 14.
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = U8(quint32(6 + i));
    options = U16(14);
    return true;
}

bool Formula::ReadFollowUps(RecordReader& reader)
{
    // The follow-ups are gathered aside and installed only when one was read. A formula with none
    // keeps followUps null, and its accessors return null.
    auto held = std::make_shared<FollowUps>();
    // The record is moved onto the heap and read from the reader's bytes. The reader advances only
    // on success, because a 0 size from Read means the record is damaged.
    const auto readFollowUp = [&](auto record) -> bool {
        auto read = std::make_unique<decltype(record)>(std::move(record));
        const quint64 size = read->Read(reader.Data(), reader.Available());
        if (size == 0)
            return false;
        reader.Advance(size);
        held->followUp = std::move(read);
        return true;
    };
    bool ok = true;
    // Only the record directly next is looked at. Any other type leaves the reader where it is and
    // reads nothing.
    switch (reader.Next()) {
    case Table::kType:
    case Table::kBiff8Type:
        ok = readFollowUp(Table());
        break;
    case ShrFmla::kType:
        ok = readFollowUp(ShrFmla());
        break;
    case Array::kType:
        ok = readFollowUp(Array());
        break;
    case ShrFmla1::kType:
        ok = readFollowUp(ShrFmla1());
        break;
    default:
        break;
    }
    if (!ok)
        return false;
    // A STRING record is looked for after the ARRAY, SHRFMLA or TABLE record, so either order of
    // the two is found only as follow-up then string.
    if (reader.Next() == String::kType) {
        auto string = std::make_unique<String>();
        const quint64 size = string->Read(reader.Data(), reader.Available());
        if (size == 0)
            return false;
        reader.Advance(size);
        held->string = std::move(string);
    }
    if (held->followUp || held->string)
        followUps = std::move(held);
    return true;
}

quint64 CellBlock::Read(RecordReader& reader)
{
    const quint64 start = reader.Position();
    const int next = reader.Next();
    // A negative Next, meaning no record, becomes type 0. That falls to the default case and
    // leaves 0 bytes taken.
    type = next < 0 ? 0 : quint16(next);
    const quint64 size = reader.RecordSize();
    // The cell kind is emplaced first, so the variant matches type even when reading fails. The
    // record is decoded only when it lies wholly in view; otherwise 0 is taken and the reader
    // stays put.
    const auto readAs = [&](auto* kind) -> quint64 {
        auto& held = cell.emplace<std::remove_pointer_t<decltype(kind)>>();
        const quint64 taken = reader.RecordInView() ? held.ReadMeasured(reader.Data(), size) : 0;
        reader.Advance(taken);
        return taken;
    };
    quint64 taken = 0;
    switch (type) {
    case Blank::kType:
        taken = readAs(static_cast<Blank*>(nullptr));
        break;
    case BoolErr::kType:
        taken = readAs(static_cast<BoolErr*>(nullptr));
        break;
    case LabelSST::kType:
        taken = readAs(static_cast<LabelSST*>(nullptr));
        break;
    case MulBlank::kType:
        taken = readAs(static_cast<MulBlank*>(nullptr));
        break;
    case MulRK::kType:
        taken = readAs(static_cast<MulRK*>(nullptr));
        break;
    case Number::kType:
        taken = readAs(static_cast<Number*>(nullptr));
        break;
    case RK::kType:
        taken = readAs(static_cast<RK*>(nullptr));
        break;
    case Label::kType:
        taken = readAs(static_cast<Label*>(nullptr));
        break;
    case RString::kType:
        taken = readAs(static_cast<RString*>(nullptr));
        break;
    case Formula::kType:
    case Formula::kOldType:
        taken = readAs(static_cast<Formula*>(nullptr));
        // A damaged follow-up fails the whole cell block, even though the FORMULA record itself
        // was read.
        if (taken != 0 && !std::get<Formula>(cell).ReadFollowUps(reader))
            taken = 0;
        break;
    default:
        cell.emplace<std::monostate>();
        break;
    }
    // The bytes are measured from the start, so a formula's follow-up records count in the total.
    return taken == 0 ? 0 : reader.Position() - start;
}

quint16 CellBlock::RowIndex() const
{
    return std::visit(
        [](const auto& record) -> quint16 {
            // The empty alternative has no row, so it gives 0.
            if constexpr (std::is_same_v<std::decay_t<decltype(record)>, std::monostate>)
                return 0;
            else
                return record.row;
        },
        cell);
}

quint64 RowBlock::Read(RecordReader& reader)
{
    const quint64 start = reader.Position();
    // Once a cell has been read, a later ROW record begins the next block instead of this one.
    bool cellsSeen = false;
    quint64 expectedCells = 0;
    for (;;) {
        const int type = reader.Next();
        if (type < 0)
            return reader.AtEnd() ? reader.Position() - start : 0;
        quint64 taken = 0;
        if (type == Row::kType) {
            if (cellsSeen)
                return reader.Position() - start;
            Row& row = rows.emplace_back();
            taken = reader.RecordInView() ? row.ReadMeasured(reader.Data(), reader.RecordSize()) : 0;
            if (row.lastColumnPlusOne > row.firstColumn)
                expectedCells += std::min(row.lastColumnPlusOne - row.firstColumn, 256);
        } else if (CellBlock::IsCellRecord(quint16(type))) {
            // Room for the cells the ROW records announce, as far as the
            // stream can hold them (a cell record takes at least 10 bytes).
            if (!cellsSeen)
                cellBlocks.reserve(std::min(expectedCells, reader.Remaining() / 10 + 1));
            cellsSeen = true;
            // CellBlock::Read advances the reader itself, so the shared Advance below is skipped.
            if (cellBlocks.emplace_back().Read(reader) == 0)
                return 0;
            continue;
        } else if (type == DBCell::kType) {
            // The DBCELL is taken into the block and closes it.
            taken = dbCell.Read(reader.Data(), reader.Available());
            if (taken == 0)
                return 0;
            reader.Advance(taken);
            return reader.Position() - start;
        } else if (EndsRowBlock(type)) {
            // The record is left unread for Worksheet::Read.
            return reader.Position() - start;
        } else {
            // Other records between cells are stepped over by their size. A size of 0 is treated
            // as damage below.
            taken = reader.RecordSize();
        }
        if (taken == 0)
            return 0;
        reader.Advance(taken);
    }
}

bool RowBlock::Opens(int recordType)
{
    // A negative type means no record, and it is tested before the cast to quint16.
    return recordType == Row::kType || (recordType >= 0 && CellBlock::IsCellRecord(quint16(recordType)));
}

quint64 Worksheet::CellTable::Read(RecordReader& reader, const RowBlockConsumer& consumer)
{
    if (!consumer && rowBlocks.empty())
        rowBlocks.reserve(1000);
    const quint64 start = reader.Position();
    while (RowBlock::Opens(reader.Next())) {
        RowBlock* block = &m_current;
        if (consumer) {
            // The reused block is emptied but keeps its capacity. The DBCELL is reset only when a
            // previous block read one.
            m_current.rows.clear();
            m_current.cellBlocks.clear();
            if (m_current.dbCell.recordSize != 0)
                m_current.dbCell = RowBlock::DBCell();
        } else {
            // Without a consumer every block is appended and kept in rowBlocks.
            block = &rowBlocks.emplace_back();
        }
        if (block->Read(reader) == 0)
            return 0;
        if (consumer)
            consumer(*block);
    }
    // The loop ends at the first record that opens no block, such as WINDOW2 or EOF.
    return reader.Position() - start;
}

// Counts the substreams opened inside it rather than recursing, so that a
// forged run of BOF records cannot exhaust the stack.
quint64 Worksheet::SkipNestedSubstream(RecordReader& reader)
{
    const quint64 start = reader.Position();
    // The nested BOF at the reader's position raises depth to 1, and the EOF that brings it back
    // to 0 ends the skip. An inner BOF/EOF pair only moves depth up and down again.
    quint64 depth = 0;
    for (;;) {
        const int type = reader.Next();
        if (type < 0)
            return reader.AtEnd() ? reader.Position() - start : 0;
        const quint64 size = reader.RecordSize();
        // A record size of 0 means damage.
        if (size == 0)
            return 0;
        reader.Advance(size);
        if (type == BOF::kType)
            ++depth;
        else if (type == EndOfFile::kType && --depth == 0)
            return reader.Position() - start;
    }
}

Worksheet::Worksheet() = default;

quint64 Worksheet::Read(RecordReader& reader, const CellTable::RowBlockConsumer& consumer)
{
    const quint64 start = reader.Position();
    // The callback returns the bytes to step over, 0 for damage, or kMoved after it has moved the
    // reader itself.
    return reader.Walk(eof, [&](int type) -> quint64 {
        const char* at = reader.Data();
        const quint64 left = reader.Available();
        switch (type) {
        case BOF::kType:
            // Only the BOF at the substream's start is the sheet's own.
            if (reader.Position() == start)
                return bof.Read(at, left);
            // A chart or other object embedded in the sheet: its cached
            // values are not the sheet's cells, and its EOF does not end the
            // sheet.
            return SkipNestedSubstream(reader) == 0 ? 0 : RecordReader::kMoved;
        case Index::kType:
            return index.Read(at, left);
        case Dimensions::kType:
            return dimensions.Read(at, left);
        case Window2::kType:
            return window2.Read(at, left);
        default:
            if (RowBlock::Opens(type))
                return cellTable.Read(reader, consumer) == 0 ? 0 : RecordReader::kMoved;
            // Any other record is stepped over by its size.
            return reader.RecordSize();
        }
    });
}

} // namespace YExcel
