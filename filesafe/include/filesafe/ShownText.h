#pragma once
// Text from outside (a file or folder name, a table's header, a study's Name)
// as it may stand in a line for the operator: every character that would act
// instead of show (a control, a line break, a bidirectional or zero-width
// mark) written as a visible escape such as \u202E, so the line reads as it
// was composed; and, quoted, bounded in length and set in typographic quotes,
// so it cannot run on or pass for the application's own words.

#include <cstddef>
#include <string>
#include <string_view>

namespace filesafe {

// How many characters of outside text a quoted line shows before it is cut.
inline constexpr std::size_t kShownTextLimit = 256;

// `utf8` with each control, line break, bidirectional, zero-width or other
// invisible format character as \n, \r, \t, \uXXXX or \UXXXXXXXX, a backslash
// as \\ and a byte that is no UTF-8 as \xHH. Whole: nothing is cut.
std::string visibleText(std::string_view utf8);

// visibleText(utf8) cut to `limit` characters (an escape is never split; "…"
// marks the cut) between “ and ”; a quote mark of that kind inside is escaped
// too, so the quoted text cannot end early.
std::string quotedText(std::string_view utf8, std::size_t limit = kShownTextLimit);

// visibleText(utf8) cut as quotedText cuts it, unquoted: for a line that shows
// outside text alone, such as a channel's label.
std::string boundedText(std::string_view utf8, std::size_t limit = kShownTextLimit);

} // namespace filesafe
