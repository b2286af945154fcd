#pragma once

#include <QtGlobal>

#include <vector>

namespace YExcel {

struct DirectoryEntry;

// A place in the directory tree. The reader owns every node in one flat list,
// so that even a very deep tree is freed without recursion; children are kept
// in ascending order of entry number.
struct DirectoryNode
{
    DirectoryNode* parent = nullptr;
    const DirectoryEntry* entry = nullptr;
    qint32 number = -1;
    std::vector<DirectoryNode*> children;
};

} // namespace YExcel
