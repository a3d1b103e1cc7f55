#pragma once
// Values an operator can paste into a table's cell, and the cell each one makes
// (filesafe::tsvCell): the one list the table's writer and its reader are both
// checked against.

#include "filesafe/TsvTable.h"

#include <string>
#include <vector>

namespace tsvtest {

struct AwkwardValue {
    const char* what;
    std::string value;
    std::string cell;
};

inline std::vector<AwkwardValue> awkwardValues()
{
    using namespace std::string_literals;
    const std::size_t max = filesafe::kMaxTsvCellBytes;
    std::string accents = "a";
    for (std::size_t i = 0; i < max / 2; ++i)
        accents += "\xC3\xA9";
    return {
        {"plain UTF-8 beyond ASCII", "contr\xC3\xB4le \xF0\x9F\x98\x80", "contr\xC3\xB4le \xF0\x9F\x98\x80"},
        {"a NUL byte", "Ann\0Marie"s, "Ann Marie"},
        {"a tab", "Ann\tMarie", "Ann Marie"},
        {"CR and LF", "patient\r\nA\rB\nC", "patient  A B C"},
        {"other C0 controls and DEL", "a\x01\x0b\x0c\x1b\x7f" "b", "a     b"},
        {"C1 controls and line separators", "a\xC2\x85\xC2\x9F\xE2\x80\xA8\xE2\x80\xA9" "b", "a    b"},
        {"a Latin-1 byte", "caf\xE9", "caf\xEF\xBF\xBD"},
        {"a truncated sequence", "sub-\xC3", "sub-\xEF\xBF\xBD"},
        {"an overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a value as long as a cell may be", std::string(max, 'x'), std::string(max, 'x')},
        {"a longer value", std::string(max + 100, 'x'), std::string(max, 'x')},
        {"a longer value cut inside a character", accents, accents.substr(0, max - 1)},
        {"no text", "", ""},
    };
}

} // namespace tsvtest
