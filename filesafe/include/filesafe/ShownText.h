#pragma once
// Text from outside (a file or folder name, a table's header, a study's Name, a
// participant's id, a channel named in a recording, a line of the device
// library) as it may stand on the operator's screen. The one rule for all of
// it, beneath both the device library and the application so that each can
// reach it: every character that would act instead of show (a control, a line
// break, a bidirectional or zero-width mark) is written as a visible escape
// such as \u202E, never dropped, so the operator sees that something is there;
// the length is bounded before anything is laid out, the cut marked with how
// much was left out; and, quoted, it is set in typographic quotes with every
// quote mark inside escaped, so it cannot end early or pass for the
// application's own words. What is shown is plain text: every view that shows
// it draws it as such, never as markup.

#include <cstddef>
#include <string>
#include <string_view>

namespace filesafe {

// How many characters of a name are shown before it is cut.
inline constexpr std::size_t kShownTextLimit = 256;
// How many characters of a path are shown: whole as far as a path can reasonably run.
inline constexpr std::size_t kShownPathLimit = 400;
// How many characters of one line of the application's (a notice, a row of the
// event log) are shown before it is cut.
inline constexpr std::size_t kShownMessageLimit = 2000;

// `utf8` as it stands alone on the screen: each control, line break,
// bidirectional, zero-width or other invisible format character as \n, \r, \t,
// \uXXXX or \UXXXXXXXX, a backslash as \\ and a byte that is no UTF-8 as \xHH;
// cut to `limit` characters (an escape counts as the characters it shows and is
// never split), the cut marked "…[N more characters]" with N the characters of
// `utf8` left out.
std::string shownText(std::string_view utf8, std::size_t limit = kShownTextLimit);

// shownText(utf8, limit) between “ and ”, with every double quote mark inside
// (straight, typographic or one that looks like them) escaped too.
std::string quotedText(std::string_view utf8, std::size_t limit = kShownTextLimit);

// A line the application composed, which may carry outside text: its acting
// characters escaped as shownText escapes them, cut alike. Backslashes and quotes
// stay as they are: what the line quotes was escaped where it was composed.
std::string shownMessage(std::string_view utf8, std::size_t limit = kShownMessageLimit);

// How many characters of a text of many lines (a README) a field shows.
inline constexpr std::size_t kShownLinesLimit = 200000;

// Outside text of many lines, as a field the operator may edit shows it: each
// line as shownText shows it, the line breaks (a carriage return before one
// taken with it) kept as breaks; the whole cut at `limit` characters as
// shownText cuts, a break counting as one.
std::string shownLines(std::string_view utf8, std::size_t limit = kShownLinesLimit);

// What a field that showed text by shownText or shownLines holds, as the
// operator left it, read back to what it stands for: each escape those write
// becomes its character again, anything else stays as it stands. Text shown
// uncut reads back as it was (with a line's carriage return dropped), so that
// an edit changes only what the operator changed.
std::string typedText(std::string_view shown);

} // namespace filesafe
