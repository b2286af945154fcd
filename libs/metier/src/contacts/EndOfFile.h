#pragma once

#include "contacts/TypedRecord.h"

namespace YExcel {

// Closes a substream.
class EndOfFile : public TypedRecord<0x000A>
{
};

} // namespace YExcel
