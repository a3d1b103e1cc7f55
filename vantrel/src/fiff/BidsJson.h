#pragma once
// Reading the JSON side files of a BIDS dataset, which anyone who can write the
// study folder may have put there.

#include <nlohmann/json_fwd.hpp>

#include "fiff/AtomicFile.h"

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

// The object in the dataset's JSON file at `path`, which is about to be written
// anew with changes: an empty object when there is none. A file that cannot be
// read (readDatasetFile) or holds no object as above is kept aside
// (keepUnreadableFile) and gives an empty object too. False with `err` only when
// it cannot be kept aside.
bool readJsonObjectForRewrite(const std::string& path, nlohmann::json& object, const Notify& notify, int& err);

} // namespace Vantrel::detail
