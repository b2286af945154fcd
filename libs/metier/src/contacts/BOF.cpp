#include "contacts/BOF.h"

namespace YExcel {

BOF::BOF()
    : Record(kType)
{
}

quint64 BOF::Read(const char* bytes, quint64 available)
{
    const quint64 taken = Record::Read(bytes, available);
    if (taken == 0)
        return 0;
    version = U16(0);
    type = U16(2);
    build = U16(4);
    year = U16(6);
    fileHistoryFlags = U32(8);
    lowestVersion = U32(12);
    return taken;
}

} // namespace YExcel
