#pragma once
// Reading the JSON side files of a BIDS dataset, which anyone who can write the
// study folder may have put there.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace Vantrel::detail {

// Deepest nesting of arrays and objects accepted in a JSON file the layer reads
// (a dataset's side files, the simulation configuration). The files hold a few
// levels; copying or writing a value recurses once per level, so a file nested
// thousands deep would overflow the stack.
inline constexpr int kMaxBidsJsonDepth = 64;

// Longest JSON text the layer parses from a file: far above any of its files,
// low enough that a parse costs well under a second and a few hundred MiB.
inline constexpr std::size_t kMaxJsonTextBytes = std::size_t{16} << 20;

// Parses JSON text read from a file. Throws nlohmann::json::exception for text
// that is not JSON, longer than kMaxJsonTextBytes or nested deeper than
// kMaxBidsJsonDepth; the last two are refused before any value is built.
nlohmann::json parseLimitedJson(std::string_view text);

// The object in the JSON file at `path`; an empty object when the file cannot be
// read, is not JSON, nests deeper than kMaxBidsJsonDepth or holds no object.
nlohmann::json readJsonObject(const std::string& path);

} // namespace Vantrel::detail
