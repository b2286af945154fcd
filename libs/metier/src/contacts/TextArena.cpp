/*
 * Hands out places by moving a pointer through 64 KiB blocks, while a large text gets a block of
 * its own. Nothing is freed before Clear or destruction, so kept texts stay in place.
 */
#include "contacts/TextArena.h"

#include <algorithm>
#include <cstring>

namespace YExcel {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

} // namespace

void* TextArena::Allocate(std::size_t bytes, std::size_t alignment)
{
    // The padding is the number of bytes up to the next multiple of the alignment.
    std::size_t padding = (alignment - reinterpret_cast<quintptr>(m_free) % alignment) % alignment;
    if (!m_free || padding + bytes > m_left) {
        // A text larger than a block gets a block of its own; the current
        // block stays in use for the next small ones.
        if (bytes > kBlock / 4)
            return m_blocks.emplace_back(new char[bytes]).get();
        m_blocks.emplace_back(new char[kBlock]);
        m_free = m_blocks.back().get();
        m_left = kBlock;
        padding = 0;
    }
    char* place = m_free + padding;
    m_free = place + bytes;
    m_left -= padding + bytes;
    return place;
}

const char* TextArena::Keep(std::string_view text)
{
    char* copy = static_cast<char*>(Allocate(text.size() + 1, 1));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

const char16_t* TextArena::Keep(std::u16string_view text)
{
    char16_t* copy = static_cast<char16_t*>(Allocate((text.size() + 1) * sizeof(char16_t), alignof(char16_t)));
    std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    copy[text.size()] = u'\0';
    return copy;
}

void TextArena::Clear()
{
    // Every pointer returned by Keep dangles after this.
    m_blocks.clear();
    m_free = nullptr;
    m_left = 0;
}

} // namespace YExcel
