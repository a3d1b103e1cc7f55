#include "filesafe/TsvTable.h"

#include <set>

namespace filesafe {

namespace {

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool isUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned long code = 0, least = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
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

std::optional<TsvTable> parseTsvTable(std::string_view text, std::string_view firstColumn, std::string& reason)
{
    if (text.find('\0') != std::string_view::npos) {
        reason = "it holds a NUL byte";
        return std::nullopt;
    }
    if (!isUtf8(text)) {
        reason = "it is not UTF-8 text";
        return std::nullopt;
    }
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
        if (!haveHeader) {
            std::set<std::string> seen;
            for (const std::string& name : cells) {
                if (name.empty()) {
                    reason = "its header row has an empty column name";
                    return std::nullopt;
                }
                if (!seen.insert(name).second) {
                    reason = "its header row names the column \"" + name + "\" twice";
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
