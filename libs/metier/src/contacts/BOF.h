#pragma once

#include "contacts/TypedRecord.h"

namespace YExcel {

// Opens a substream: the workbook globals (0x0005), a worksheet (0x0010), or
// another kind of sheet.
class BOF : public TypedRecord<0x0809>
{
public:
    static constexpr quint16 kGlobals = 0x0005;
    static constexpr quint16 kWorksheet = 0x0010;


    quint16 version = 0;
    quint16 type = 0;
    quint16 build = 0;
    quint16 year = 0;
    quint32 fileHistoryFlags = 0;
    quint32 lowestVersion = 0;

protected:
    bool Decode() override;
};

} // namespace YExcel
