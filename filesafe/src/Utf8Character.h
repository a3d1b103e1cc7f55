#pragma once
// One character of UTF-8 text, as the table rule and the shown-text rule read it.

#include <cstddef>
#include <optional>
#include <string_view>

namespace filesafe {

struct Utf8Character {
    char32_t code;
    std::size_t length; // in bytes
};

// The character that starts at `text[at]`, or nothing where no well-formed
// UTF-8 one does: no overlong forms, no surrogates, nothing past U+10FFFF.
std::optional<Utf8Character> utf8CharacterAt(std::string_view text, std::size_t at);

} // namespace filesafe
