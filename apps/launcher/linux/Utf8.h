#pragma once

#include <optional>
#include <string>
#include <string_view>

// File contents, arguments and paths are UTF-8 bytes here; the launcher's core
// works on UTF-16.
namespace Utf8
{
// Strict: overlong forms, surrogates and values past U+10FFFF are refused.
std::optional<std::u16string> decoder(std::string_view octets);
// A lone surrogate (which no decoded text holds) becomes U+FFFD.
std::string encoder(std::u16string_view texte);
} // namespace Utf8
