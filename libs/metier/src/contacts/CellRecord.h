#pragma once

#include "contacts/TypedRecord.h"

namespace YExcel {

// A cell record: its data opens with the cell's row, column and XF index
// (16 bits each).
template<quint16 Type, quint32 MinimumSize>
class CellRecord : public TypedRecord<Type>
{
public:
    quint16 row = 0;
    quint16 column = 0;
    quint16 xfIndex = 0;

protected:
    // The cell position; false when the data is shorter than the fields the
    // cell's value comes from.
    bool Decode() override
    {
        if (!this->Holds(MinimumSize))
            return false;
        row = this->U16(0);
        column = this->U16(2);
        xfIndex = this->U16(4);
        return true;
    }
};

} // namespace YExcel
