/*
 * Reads and writes tab-separated tables whose cells must be UTF-8 text without control characters.
 * Text goes through walkTable, which cuts it into lines and cells, checks them and hands views of
 * the text to a header callback and a row callback. parseTsvTable copies those views into a whole
 * table, while forEachTsvRow walks the text twice, so its caller sees no row until the entire text
 * has passed. In the other direction tsvCell turns arbitrary bytes into a cell that passes the
 * check, and tsvText joins the cells it is given unchecked.
 */
#include "filesafe/TsvTable.h"
#include "FileSafetyInternals.h"

#include "filesafe/ShownText.h"

#include "Utf8Character.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

namespace filesafe {

namespace {

// Tab, line feed and carriage return lie below 0x20, so an accepted cell cannot contain a
// character that would split it on reading. U+2028 and U+2029 are Unicode's own line and paragraph
// separators.
bool isRefusedCharacter(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

std::string codeName(char32_t code)
{
    // Pads to at least four hex digits: a tab becomes U+0009. The highest code point, U+10FFFF,
    // needs eight characters and the terminator, so 16 bytes are enough.
    char name[16];
    std::snprintf(name, sizeof name, "U+%04lX", static_cast<unsigned long>(code));
    return name;
}

// The cells of `line` into `cells`, as views of it.
void splitCells(std::string_view line, std::vector<std::string_view>& cells)
{
    cells.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // A tab at the end of the line still opens a last, empty cell: "a<TAB>" gives "a" and "".
        // A line thus has one cell more than it has tabs.
        cells.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return;
        start = tab + 1;
    }
}

} // namespace

std::optional<std::string> whyNoTsvCell(std::string_view cell)
{
    if (cell.size() > kMaxTsvCellBytes)
        return "is longer than " + std::to_string(kMaxTsvCellBytes) + " bytes";
    // An empty cell never enters the loop and is accepted. Each step advances by a whole decoded
    // character, so a continuation byte is never taken for a start.
    for (std::size_t i = 0; i < cell.size();) {
        const std::optional<Utf8Character> c = utf8CharacterAt(cell, i);
        if (!c)
            return "is not UTF-8 text";
        // NUL is also below 0x20, so this test has to come before the general one to give its own
        // message.
        if (c->code == 0)
            return "holds a NUL byte";
        if (isRefusedCharacter(c->code))
            return "holds the control character " + codeName(c->code);
        i += c->length;
    }
    return std::nullopt;
}

std::string tsvCell(std::string_view value)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD
    std::string cell;
    // Bad input is repaired, not reported: a refused character becomes a space and a byte that
    // starts no valid character becomes U+FFFD.
    for (std::size_t i = 0; i < value.size();) {
        const std::optional<Utf8Character> c = utf8CharacterAt(value, i);
        const std::string_view piece = !c ? replacement
                                     : isRefusedCharacter(c->code) ? std::string_view(" ")
                                                                   : value.substr(i, c->length);
        // Measured after replacement, since one bad byte grows to three. Stopping before the piece
        // that does not fit keeps the last character whole.
        if (cell.size() + piece.size() > kMaxTsvCellBytes)
            break;
        cell += piece;
        // Only one byte is skipped after a failure, so decoding picks up again at the next valid
        // character. A three-byte character cut after two bytes gives two replacement characters.
        i += c ? c->length : 1;
    }
    return cell;
}

namespace {

// Text that is no table: why, as the operator reads it.
Error noTable(std::string reason)
{
    return Error(EINVAL, {}, Error::Operation::Read, std::move(reason));
}

// Goes through the lines of `text` as a table, checking each: `header` gets
// the header's cells, `row` each row's and returns false to stop. Both get
// views of `text`. Fails (noTable) at the first line that breaks the table's
// rules.
template <typename Header, typename Row>
Result<void> walkTable(std::string_view text, std::string_view firstColumn, Header header, Row row)
{
    std::vector<std::string_view> cells;
    std::size_t columns = 0;
    bool haveHeader = false;
    std::size_t lineNumber = 0, start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        // Counted before blank lines are skipped, so the numbers in messages match the lines of
        // the text.
        ++lineNumber;
        // Removes one carriage return, for CRLF endings; a further one stays in the last cell and
        // is refused there as a control character.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        splitCells(line, cells);
        for (const std::string_view cell : cells) {
            if (std::optional<std::string> why = whyNoTsvCell(cell))
                return noTable("a cell on line " + std::to_string(lineNumber) + " " + *why);
        }
        if (!haveHeader) {
            // The set holds views of the text, not of the reused cell vector's own storage, and
            // lives only while the header is checked.
            std::set<std::string_view> seen;
            for (const std::string_view name : cells) {
                if (name.empty())
                    return noTable("its header row has an empty column name");
                if (!seen.insert(name).second)
                    return noTable("its header row names the column " + quotedText(name) + " twice");
            }
            // An empty `firstColumn` accepts any header. cells.front() exists because splitCells
            // yields at least one cell.
            if (!firstColumn.empty() && cells.front() != firstColumn)
                return noTable("its first column is not " + std::string(firstColumn));
            columns = cells.size();
            header(cells);
            haveHeader = true;
            continue;
        }
        if (cells.size() != columns)
            return noTable("line " + std::to_string(lineNumber) + " has " + std::to_string(cells.size())
                           + " cells where the header has " + std::to_string(columns));
        // Stopping early counts as success, and the lines after this one stay unchecked.
        if (!row(cells))
            return {};
    }
    // Text without any non-blank line also ends here: it succeeds without a call to either
    // callback.
    return {};
}

std::vector<std::string> strings(const std::vector<std::string_view>& views)
{
    return std::vector<std::string>(views.begin(), views.end());
}

} // namespace

Result<TsvTable> parseTsvTable(std::string_view text, std::string_view firstColumn)
{
    TsvTable table;
    // At most a row a line: no chain of ever larger copies of the rows.
    table.rows.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    const Result<void> walked = walkTable(
        text, firstColumn, [&](const std::vector<std::string_view>& cells) { table.header = strings(cells); },
        [&](const std::vector<std::string_view>& cells) {
            table.rows.push_back(strings(cells));
            return true;
        });
    if (!walked)
        return walked.error();
    return table;
}

Result<void> forEachTsvRow(std::string_view text, std::string_view firstColumn,
                           const std::function<bool(const std::vector<std::string>& header,
                                                    const std::vector<std::string>& cells)>& row)
{
    const auto none = [](const std::vector<std::string_view>&) {};
    // The first pass only validates, and its row callback returns true throughout so that no line
    // is left out.
    if (Result<void> checked = walkTable(text, firstColumn, none, [](const std::vector<std::string_view>&) { return true; });
        !checked)
        return checked;
    // Checked: the rows one at a time, each in the same strings as the one before.
    std::vector<std::string> header, cells;
    return walkTable(
        text, firstColumn, [&](const std::vector<std::string_view>& names) { header = strings(names); },
        [&](const std::vector<std::string_view>& views) {
            // Rows have as many cells as the header, so after the first row the size stays the
            // same and assign can reuse each string's memory.
            cells.resize(views.size());
            for (std::size_t i = 0; i < views.size(); ++i)
                cells[i].assign(views[i]);
            return row(header, cells);
        });
}

std::string tsvText(const TsvTable& table)
{
    // Its length first: a table of many rows is not grown through copies.
    std::size_t length = 0;
    // Each cell counts one extra byte for the tab or newline after it: "a" and "b" make four
    // bytes, as in "a<TAB>b<LF>".
    const auto measure = [&length](const std::vector<std::string>& cells) {
        for (const std::string& cell : cells)
            length += cell.size() + 1;
    };
    if (!table.header.empty())
        measure(table.header);
    for (const auto& row : table.rows)
        measure(row);
    std::string text;
    text.reserve(length);
    const auto append = [&text](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0)
                text += '\t';
            text += cells[i];
        }
        text += '\n';
    };
    if (!table.header.empty())
        append(table.header);
    for (const auto& row : table.rows)
        append(row);
    return text;
}

} // namespace filesafe
