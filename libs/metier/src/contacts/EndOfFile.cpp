/*
 * Gives the record that closes a substream kType as its type.
 */
#include "contacts/EndOfFile.h"

namespace YExcel {

EndOfFile::EndOfFile()
    : Record(kType)
{
}

} // namespace YExcel
