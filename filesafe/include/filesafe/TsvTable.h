#pragma once
// A tab-separated table as the dataset's tools read one: UTF-8 text without
// NUL, a header row of non-empty, unique column names, and every row with as
// many cells as the header.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace filesafe {

struct TsvTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

// The table in `text`, or nothing with `reason` set ("row 3 has 2 cells where
// the header has 4"). Lines end with "\n" or "\r\n"; empty lines carry nothing
// and are left out. Text without a row is an empty table (no header).
// `firstColumn`, when not empty, must head the first column.
std::optional<TsvTable> parseTsvTable(std::string_view text, std::string_view firstColumn, std::string& reason);

// The table as text: each row's cells joined by tabs, every line ended by "\n".
std::string tsvText(const TsvTable& table);

} // namespace filesafe
