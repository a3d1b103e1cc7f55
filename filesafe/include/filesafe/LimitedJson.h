#pragma once
// The limits every JSON file is read under, in the device library and the
// application alike.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string_view>

namespace filesafe {

// Largest file read whole: tables of thousands of participants, an analysis
// session with many thousands of events stay far below it; a document at the
// limit parses in well under a second and a few hundred MiB.
inline constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

// Deepest nesting of arrays and objects accepted. The files hold a few levels;
// copying, saving or destroying a value recurses once per level, so a document
// nested thousands deep would overflow the stack.
inline constexpr int kMaxJsonDepth = 64;

// Parses JSON text read from a file. Throws nlohmann::json::exception for text
// that is not JSON, longer than kMaxFileBytes or nested deeper than
// kMaxJsonDepth; the last two are refused before any value is built.
nlohmann::json parseJson(std::string_view text);

} // namespace filesafe
