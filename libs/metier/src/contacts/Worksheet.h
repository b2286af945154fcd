#pragma once

#include "contacts/BOF.h"
#include "contacts/EndOfFile.h"
#include "contacts/CellRecord.h"
#include "contacts/Record.h"
#include "contacts/RecordReader.h"
#include "contacts/TypedRecord.h"

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace YExcel {

// One worksheet substream: its dimensions and its row blocks of cell records.
// Every Read returns the stream bytes taken, or 0 when the stream is damaged.
class Worksheet
{
public:
    using UnicodeText = Record::UnicodeText;

    class Index : public TypedRecord<0x020B>
    {
    public:
        quint32 reserved = 0, firstRow = 0, lastRowPlusOne = 0, columnWidthPosition = 0;
        std::vector<quint32> dbCellPositions;

    protected:
        bool Decode() override;
    };

    class Dimensions : public TypedRecord<0x0200>
    {
    public:
        quint32 firstUsedRow = 0, lastUsedRowPlusOne = 0;
        quint16 firstUsedColumn = 0, lastUsedColumnPlusOne = 0, reserved = 0;

    protected:
        bool Decode() override;
    };

    class Window2 : public TypedRecord<0x023E>
    {
    public:
        quint16 options = 0, firstVisibleRow = 0, firstVisibleColumn = 0, gridLineColour = 0,
                reserved = 0, pageBreakZoom = 0, normalZoom = 0;
        quint32 reserved2 = 0;

    protected:
        bool Decode() override;
    };

    class CellTable
    {
    public:
        class RowBlock
        {
        public:
            class Row : public TypedRecord<0x0208>
            {
            public:
                quint16 row = 0, firstColumn = 0, lastColumnPlusOne = 0, height = 0, reserved1 = 0, reserved2 = 0;
                quint32 options = 0;

            protected:
                bool Decode() override;
            };

            class DBCell : public TypedRecord<0x00D7>
            {
            public:
                quint32 firstRowOffset = 0;
                std::vector<quint16> cellOffsets;

            protected:
                bool Decode() override;
            };

            class CellBlock
            {
            public:
                class Blank : public CellRecord<0x0201, 0>
                {
                };

                class BoolErr : public CellRecord<0x0205, 8>
                {
                public:
                    quint8 value = 0, error = 0;

                protected:
                    bool Decode() override;
                };

                class LabelSST : public CellRecord<0x00FD, 10>
                {
                public:
                    quint32 stringIndex = 0;

                protected:
                    bool Decode() override;
                };

                // A text cell holding its own text rather than an index into
                // the shared strings, as some writers make them.
                class Label : public CellRecord<0x0204, 8>
                {
                public:
                    UnicodeText text;

                protected:
                    bool Decode() override;
                };

                // A text cell with formatting runs after its text.
                class RString : public CellRecord<0x00D6, 8>
                {
                public:
                    UnicodeText text;

                protected:
                    bool Decode() override;
                };

                class MulBlank : public TypedRecord<0x00BE>
                {
                public:
                    quint16 row = 0, firstColumn = 0;
                    std::vector<quint16> xfIndices;
                    quint16 lastColumn = 0;

                protected:
                    bool Decode() override;
                };

                class MulRK : public TypedRecord<0x00BD>
                {
                public:
                    struct XfRk
                    {
                        quint16 xfIndex;
                        quint32 rk;
                    };
                    quint16 row = 0, firstColumn = 0;
                    std::vector<XfRk> values;
                    quint16 lastColumn = 0;

                protected:
                    // Also false when the columns the record names disagree
                    // with the values it holds.
                    bool Decode() override;
                };

                class Number : public CellRecord<0x0203, 14>
                {
                public:
                    double value = 0.0;

                protected:
                    bool Decode() override;
                };

                class RK : public CellRecord<0x027E, 10>
                {
                public:
                    quint32 rk = 0;

                protected:
                    bool Decode() override;
                };

                class Formula : public CellRecord<0x0006, 14>
                {
                public:
                    // The id of the older formats, which some writers still
                    // give formula cells of this format; the layout of the
                    // cell and its result is the same.
                    static constexpr quint16 kOldType = 0x0406;

                    class Array : public TypedRecord<0x0221>
                    {
                    public:
                        quint16 firstRow = 0, lastRow = 0;
                        quint8 firstColumn = 0, lastColumn = 0;
                        quint16 options = 0;
                        quint32 reserved = 0;
                        std::vector<char> formula;

                    protected:
                        bool Decode() override;
                    };

                    class ShrFmla : public TypedRecord<0x00BC>
                    {
                    public:
                        ShrFmla() = default;
                        quint16 firstRow = 0, lastRow = 0;
                        quint8 firstColumn = 0, lastColumn = 0;
                        quint16 reserved = 0;
                        std::vector<char> formula;

                    protected:
                        explicit ShrFmla(quint16 type)
                            : TypedRecord(type)
                        {
                        }
                        bool Decode() override;
                    };

                    class ShrFmla1 : public ShrFmla
                    {
                    public:
                        static constexpr quint16 kType = 0x04BC;
                        ShrFmla1()
                            : ShrFmla(kType)
                        {
                        }
                    };

                    class Table : public TypedRecord<0x0036>
                    {
                    public:
                        // The id this format gives the record.
                        static constexpr quint16 kBiff8Type = 0x0236;
                        quint16 firstRow = 0, lastRow = 0;
                        quint8 firstColumn = 0, lastColumn = 0;
                        quint16 options = 0, firstInputRow = 0, firstInputColumn = 0,
                                secondInputRow = 0, secondInputColumn = 0;

                    protected:
                        bool Decode() override;
                    };

                    // A formula's text result.
                    class String : public TypedRecord<0x0207>
                    {
                    public:
                        UnicodeText text;

                    protected:
                        bool Decode() override;
                    };

                    // The result the file holds for the formula, as its
                    // writer last computed it.
                    enum ResultKind { NumberResult, TextResult, BooleanResult, ErrorResult, EmptyResult };
                    ResultKind Result() const;
                    double NumberValue() const;
                    bool BooleanValue() const { return result[2] != 0; }

                    // After the FORMULA record: one ARRAY, SHRFMLA or TABLE
                    // record when one follows directly, then a STRING record
                    // when one follows; 0 when one of them is damaged.
                    bool ReadFollowUps(RecordReader& reader);
                    std::array<quint8, 8> result {};
                    quint16 options = 0;
                    // The rest of the data from byte 16 on stays in `data`.

                    // The ARRAY, SHRFMLA or TABLE record, or null.
                    const Record* FollowUp() const { return followUps ? followUps->followUp.get() : nullptr; }
                    // The STRING record, or null.
                    const String* StringRecord() const { return followUps ? followUps->string.get() : nullptr; }

                    // Formulas are rare in contact lists: their follow-ups are
                    // kept aside, and shared when a cell block is copied since
                    // records do not change once read.
                    struct FollowUps
                    {
                        std::unique_ptr<const Record> followUp;
                        std::unique_ptr<const String> string;
                    };
                    std::shared_ptr<const FollowUps> followUps;

                protected:
                    bool Decode() override;
                };

                // Only the record named by `type` is ever filled, so it is the
                // only one held.
                using Cell = std::variant<std::monostate, Blank, BoolErr, LabelSST, MulBlank, MulRK, Number, RK, Formula,
                                          Label, RString>;

                static bool IsCellRecord(quint16 recordType)
                {
                    switch (recordType) {
                    case Formula::kType:
                    case Formula::kOldType:
                    case Label::kType:
                    case RString::kType:
                    case MulRK::kType:
                    case MulBlank::kType:
                    case LabelSST::kType:
                    case Blank::kType:
                    case Number::kType:
                    case BoolErr::kType:
                    case RK::kType:
                        return true;
                    default:
                        return false;
                    }
                }

                // Reads the cell record at the reader's position (with a
                // formula's follow-ups) and steps past it; the bytes taken.
                quint64 Read(RecordReader& reader);
                quint16 RowIndex() const;

                quint16 type = 0;
                Cell cell;
            };

            // Reads one row block: its ROW records, then its cell records, up
            // to and with its DBCELL. Writers that emit no DBCELL are common:
            // the block then also ends before a ROW record that follows its
            // cells and before the records the sheet reads itself. Any other
            // record between the cells (a data table's, merged cells, ...) is
            // stepped over: the cells after it belong to the block.
            quint64 Read(RecordReader& reader);
            // Whether a record opens a row block: a ROW or a cell record.
            // Writers outside spreadsheet programs often give no ROW record.
            static bool Opens(int recordType);

            std::vector<Row> rows;
            std::vector<CellBlock> cellBlocks;
            DBCell dbCell;
        };

        // Called with each row block as soon as it is read.
        using RowBlockConsumer = std::function<void(const RowBlock&)>;

        // Reads consecutive row blocks from a ROW or cell record. With a consumer,
        // each block goes to it and is not kept: a sheet's cells then live in
        // its grid only, not twice.
        quint64 Read(RecordReader& reader, const RowBlockConsumer& consumer = {});

        std::vector<RowBlock> rowBlocks;

    private:
        RowBlock m_current;     // the block being handed over, its room reused
    };

    Worksheet();

    // Reads the substream from its BOF up to and with its own EOF. Every cell
    // record of the sheet is read, wherever it stands; a substream nested in
    // the sheet (an embedded chart) is stepped over whole.
    quint64 Read(RecordReader& reader, const CellTable::RowBlockConsumer& consumer = {});
    // Steps over a substream opened inside the sheet, from its BOF up to and
    // with its own EOF, substreams nested in it included; the bytes taken, 0
    // when the stream is damaged.
    static quint64 SkipNestedSubstream(RecordReader& reader);

    BOF bof;
    Index index;
    Dimensions dimensions;
    CellTable cellTable;
    Window2 window2;
    EndOfFile eof;
};

} // namespace YExcel
