/*
 * Fills the record's six fields from fixed data offsets, always returning true.
 */
#include "contacts/BOF.h"

namespace YExcel {

bool BOF::Decode()
{
    version = U16(0);
    type = U16(2);
    build = U16(4);
    year = U16(6);
    fileHistoryFlags = U32(8);
    lowestVersion = U32(12);
    return true;
}

} // namespace YExcel
