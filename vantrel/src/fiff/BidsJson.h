#pragma once
// Reading the JSON side files of a BIDS dataset, which anyone who can write the
// study folder may have put there.

#include <nlohmann/json_fwd.hpp>

#include "fiff/AtomicFile.h"

#include <string>

namespace Vantrel::detail {

// Deepest nesting of arrays and objects accepted in a dataset's JSON file. The
// files hold a few levels; copying or writing a value recurses once per level,
// so a file nested thousands deep would overflow the stack.
inline constexpr int kMaxBidsJsonDepth = 64;

// The object in the JSON file at `path`, read as readFile reads (a link at the
// name followed: for a file the operator names, not one of a dataset's); an
// empty object when the file cannot be read, is not JSON, nests deeper than
// kMaxBidsJsonDepth or holds no object.
nlohmann::json readJsonObject(const std::string& path);

// The object in the dataset's JSON file at `path`, which is about to be written
// anew with changes: an empty object when there is none. A file that cannot be
// read (readDatasetFile) or holds no object as above is kept aside
// (keepUnreadableFile) and gives an empty object too. False with `err` only when
// it cannot be kept aside.
bool readJsonObjectForRewrite(const std::string& path, nlohmann::json& object, const Notify& notify, int& err);

} // namespace Vantrel::detail
