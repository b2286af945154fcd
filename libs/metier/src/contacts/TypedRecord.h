#pragma once

#include "contacts/Record.h"

namespace YExcel {

// A record class of one record type: the type's constant, and a constructor
// that gives new records that type.
template<quint16 Type>
class TypedRecord : public Record
{
public:
    static constexpr quint16 kType = Type;

    TypedRecord()
        : Record(Type)
    {
    }

protected:
    // For a class that reads the same layout under another record type.
    explicit TypedRecord(quint16 otherType)
        : Record(otherType)
    {
    }
};

} // namespace YExcel
