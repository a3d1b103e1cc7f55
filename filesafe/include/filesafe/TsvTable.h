#pragma once
// A tab-separated table as the dataset's tools read one: a header row of
// non-empty, unique column names, every row with as many cells as the header,
// and every cell one that the cell rule below accepts.

#include "filesafe/Result.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace filesafe {

struct TsvTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

// The one rule for what a cell may hold, the same for the writer and the reader:
// UTF-8 text of at most kMaxTsvCellBytes bytes without a control character
// (C0, DEL, C1) or a line or paragraph separator. Tab, CR and LF are the
// table's own, NUL ends a C string, and some readers break lines at the others
// (VT, FF, U+0085, U+2028); the length keeps a table of many rows within what
// a table read back may be.
inline constexpr std::size_t kMaxTsvCellBytes = std::size_t{64} << 10;
// `value` made a cell: each character the rule refuses becomes a space, each
// byte that is not UTF-8 becomes U+FFFD, and it is cut at a character to
// kMaxTsvCellBytes bytes.
std::string tsvCell(std::string_view value);

// The table in `text`. Where it is no table it fails with EINVAL, and
// error().reason says why ("line 3 has 2 cells where the header has 4").
// Lines end with "\n" or "\r\n"; empty lines carry nothing and are left out.
// Text without a row is an empty table (no header). `firstColumn`, when not
// empty, must head the first column.
Result<TsvTable> parseTsvTable(std::string_view text, std::string_view firstColumn);

// The rows parseTsvTable would give, one at a time, for a table read only to
// be gone through: the whole text is checked first (failing as parseTsvTable
// does, nothing visited, where it is no table), then `row` gets the header
// and each row's cells, valid during the call, and returns false to stop.
// What it holds is one row, where the table's rows would be a small
// allocation or more each.
Result<void> forEachTsvRow(std::string_view text, std::string_view firstColumn,
                           const std::function<bool(const std::vector<std::string>& header,
                                                    const std::vector<std::string>& cells)>& row);

// The table as text: each row's cells joined by tabs, every line ended by "\n".
std::string tsvText(const TsvTable& table);

} // namespace filesafe
