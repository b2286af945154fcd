/*
 * Decodes one 128-byte little-endian compound-file directory entry into its fields, then derives
 * from them its name and whether its slot is free, so Read comes before Name and IsFree.
 */
#include "contacts/DirectoryEntry.h"

#include <QtEndian>

#include <cstring>

namespace YExcel {

std::u16string DirectoryEntry::Name() const
{
    // Example: a nameLength of 10 bytes gives 5 units, which is 4 characters once the terminator
    // is dropped.
    std::size_t units = nameLength / 2;
    if (units > 0)
        --units; // the terminator
    // This caps the name at 31 units, one short of the 32-unit field.
    if (units > name.size() - 1)
        units = name.size() - 1;
    std::size_t length = 0;
    while (length < units && name[length] != 0)
        ++length;
    return std::u16string(name.data(), length);
}

bool DirectoryEntry::IsFree() const
{
    if (objectType != Storage && objectType != Stream && objectType != Root)
        return true;
    return nameLength < 4 || name[0] == 0;
}

void DirectoryEntry::Read(const char* bytes)
{
    const auto u16 = [bytes](int offset) { return qFromLittleEndian<quint16>(bytes + offset); };
    const auto u32 = [bytes](int offset) { return qFromLittleEndian<quint32>(bytes + offset); };
    // The 32 name units fill bytes 0 to 63, and the fixed fields follow from offset 64.
    for (std::size_t i = 0; i < name.size(); ++i)
        name[i] = u16(int(2 * i));
    nameLength = u16(64);
    objectType = quint8(bytes[66]);
    colour = quint8(bytes[67]);
    leftSibling = qint32(u32(68));
    rightSibling = qint32(u32(72));
    child = qint32(u32(76));
    std::memcpy(classId.data(), bytes + 80, classId.size());
    stateBits = u32(96);
    creationTimeLow = u32(100);
    creationTimeHigh = u32(104);
    modifiedTimeLow = u32(108);
    modifiedTimeHigh = u32(112);
    startSector = qint32(u32(116));
    streamSize = u32(120);
}

} // namespace YExcel
