#pragma once

#include <QtGlobal>

#include <memory>
#include <string_view>
#include <vector>

namespace YExcel {

// Keeps texts for as long as the arena lives, each at a place that never
// moves, in large shared blocks: the cells of a sheet point to them without a
// heap allocation each.
class TextArena
{
public:
    // A zero-terminated copy of the text.
    const char* Keep(std::string_view text);
    const char16_t* Keep(std::u16string_view text);
    void Clear();

private:
    void* Allocate(std::size_t bytes, std::size_t alignment);

    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_free = nullptr;
    std::size_t m_left = 0;
};

} // namespace YExcel
