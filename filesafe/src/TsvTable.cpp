#include "filesafe/TsvTable.h"

#include "filesafe/ShownText.h"

#include "Utf8Character.h"

#include <cstdio>
#include <set>

namespace filesafe {

namespace {

bool isRefusedCharacter(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

std::string codeName(char32_t code)
{
    char name[16];
    std::snprintf(name, sizeof name, "U+%04lX", static_cast<unsigned long>(code));
    return name;
}

std::vector<std::string> cellsOf(std::string_view line)
{
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        cells.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return cells;
        start = tab + 1;
    }
}

} // namespace

std::optional<std::string> whyNoTsvCell(std::string_view cell)
{
    if (cell.size() > kMaxTsvCellBytes)
        return "is longer than " + std::to_string(kMaxTsvCellBytes) + " bytes";
    for (std::size_t i = 0; i < cell.size();) {
        const std::optional<Utf8Character> c = utf8CharacterAt(cell, i);
        if (!c)
            return "is not UTF-8 text";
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
    for (std::size_t i = 0; i < value.size();) {
        const std::optional<Utf8Character> c = utf8CharacterAt(value, i);
        const std::string_view piece = !c ? replacement
                                     : isRefusedCharacter(c->code) ? std::string_view(" ")
                                                                   : value.substr(i, c->length);
        if (cell.size() + piece.size() > kMaxTsvCellBytes)
            break;
        cell += piece;
        i += c ? c->length : 1;
    }
    return cell;
}

std::optional<TsvTable> parseTsvTable(std::string_view text, std::string_view firstColumn, std::string& reason)
{
    TsvTable table;
    bool haveHeader = false;
    std::size_t lineNumber = 0, start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        std::vector<std::string> cells = cellsOf(line);
        for (const std::string& cell : cells) {
            if (std::optional<std::string> why = whyNoTsvCell(cell)) {
                reason = "a cell on line " + std::to_string(lineNumber) + " " + *why;
                return std::nullopt;
            }
        }
        if (!haveHeader) {
            std::set<std::string> seen;
            for (const std::string& name : cells) {
                if (name.empty()) {
                    reason = "its header row has an empty column name";
                    return std::nullopt;
                }
                if (!seen.insert(name).second) {
                    reason = "its header row names the column " + quotedText(name) + " twice";
                    return std::nullopt;
                }
            }
            if (!firstColumn.empty() && cells.front() != firstColumn) {
                reason = "its first column is not " + std::string(firstColumn);
                return std::nullopt;
            }
            table.header = std::move(cells);
            haveHeader = true;
            continue;
        }
        if (cells.size() != table.header.size()) {
            reason = "line " + std::to_string(lineNumber) + " has " + std::to_string(cells.size())
                + " cells where the header has " + std::to_string(table.header.size());
            return std::nullopt;
        }
        table.rows.push_back(std::move(cells));
    }
    return table;
}

std::string tsvText(const TsvTable& table)
{
    std::string text;
    const auto append = [&text](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i)
            text += (i ? "\t" : "") + cells[i];
        text += '\n';
    };
    if (!table.header.empty())
        append(table.header);
    for (const auto& row : table.rows)
        append(row);
    return text;
}

} // namespace filesafe
