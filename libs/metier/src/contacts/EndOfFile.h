#pragma once

#include "contacts/Record.h"

namespace YExcel {

// Closes a substream.
class EndOfFile : public Record
{
public:
    static constexpr quint16 kType = 0x000A;

    EndOfFile();
};

} // namespace YExcel
