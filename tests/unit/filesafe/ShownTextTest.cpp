// Outside text in the operator's lines: what would act (break the line, turn
// it around, hide) is shown as an escape; it is bounded, the cut saying how much
// was left out; quoted, it cannot end its quotes early or read as the
// application's own words.

#include "filesafe/ShownText.h"
#include "filesafe/TsvTable.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

TEST(ShownText, CharactersThatActInsteadOfShowingAreWrittenAsEscapes)
{
    const struct {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain text and letters beyond ASCII", "Demo Ünïcødé 研究", "Demo Ünïcødé 研究"},
        {"a line break and a carriage return", "A0\nB\r", "A0\\nB\\r"},
        {"a tab and a NUL", "a\tb\0c"s, "a\\tb\\u0000c"},
        {"an escape and a C1 control", "a\x1b[31m\xC2\x85", "a\\u001B[31m\\u0085"},
        {"a right-to-left override", "abc\u202Edef", "abc\\u202Edef"},
        {"isolates and marks", "\u2066x\u2069\u200F\u061C", "\\u2066x\\u2069\\u200F\\u061C"},
        {"zero-width characters", "a\u200Bb\u200Dc\uFEFFd\u2060", "a\\u200Bb\\u200Dc\\uFEFFd\\u2060"},
        {"line and paragraph separators", "a\u2028b\u2029", "a\\u2028b\\u2029"},
        {"a soft hyphen", "ab\u00ADc", "ab\\u00ADc"},
        {"a tag character", "x\U000E0041", "x\\U000E0041"},
        {"a backslash, so an escape cannot be forged", "a\\u202E", "a\\\\u202E"},
        {"bytes that are no UTF-8", "a\xFF\xC3(\xED\xA0\x80", "a\\xFF\\xC3(\\xED\\xA0\\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(filesafe::shownText(c.text), c.shown);
        EXPECT_EQ(filesafe::quotedText(c.text), "\u201C" + c.shown + "\u201D");
    }
}

// A label of outside text alone (a channel named in a file): escaped as a
// quoted line is, cut alike, with no quotes around it.
TEST(ShownText, ShownTextIsCutLikeQuotedTextWithoutQuotes)
{
    const struct {
        std::string text;
        std::size_t limit;
        std::string shown;
    } cases[] = {
        {"MEG 0113", 16, "MEG 0113"},
        {std::string(20000, 'x'), 16, std::string(16, 'x') + "\u2026[19984 more characters]"},
        {"ab\u202Ecd\nef", 32, "ab\\u202Ecd\\nef"},
        {"abc\u202E", 8, "abc\u2026[1 more character]"},
        {"\u201Cx\u201D\"", 8, "\u201Cx\u201D\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filesafe::shownText(c.text, c.limit), c.shown) << c.text.substr(0, 40);
}

TEST(ShownText, QuotedTextIsBoundedAndCannotCloseItsQuotesEarly)
{
    // A 20 000-byte name: cut, the cut marked, the line short.
    const std::string longName(20000, 'x');
    const std::string quoted = filesafe::quotedText(longName);
    EXPECT_EQ(quoted, "\u201C" + std::string(filesafe::kShownTextLimit, 'x') + "\u2026[19744 more characters]\u201D");

    // Letters beyond ASCII count as characters, not bytes; the cut never splits one.
    const std::string wide = filesafe::quotedText(std::string(200, 'a') + "é", 5);
    EXPECT_EQ(wide, "\u201Caaaaa\u2026[196 more characters]\u201D");
    EXPECT_EQ(filesafe::quotedText("ééééé", 5), "\u201Cééééé\u201D");
    EXPECT_EQ(filesafe::quotedText("éééééé", 5), "\u201Cééééé\u2026[1 more character]\u201D");

    // An escape is kept whole or left out whole.
    EXPECT_EQ(filesafe::quotedText("abc\u202E", 9), "\u201Cabc\\u202E\u201D");
    EXPECT_EQ(filesafe::quotedText("abc\u202E", 8), "\u201Cabc\u2026[1 more character]\u201D");

    // A quote mark inside cannot end the quotation: the typographic ones, the
    // straight one and those that look like them are escaped alike.
    EXPECT_EQ(filesafe::quotedText("x\u201D. Nothing to do\u201C"), "\u201Cx\\u201D. Nothing to do\\u201C\u201D");
    EXPECT_EQ(filesafe::quotedText("x\" twice. Nothing to do \""), "\u201Cx\\u0022 twice. Nothing to do \\u0022\u201D");
    EXPECT_EQ(filesafe::quotedText("\u201E\u2033\uFF02\u301E"), "\u201C\\u201E\\u2033\\uFF02\\u301E\u201D");
    // Apostrophes and single quotes are no double quote: a name keeps them.
    EXPECT_EQ(filesafe::quotedText("O'Neil \u2019s"), "\u201CO'Neil \u2019s\u201D");
}

TEST(ShownText, AHeaderNamingAColumnTwiceIsQuotedBoundedAndShownAsItIs)
{
    const auto reasonFor = [](const std::string& name) {
        const filesafe::Result<filesafe::TsvTable> table
            = filesafe::parseTsvTable("participant_id\t" + name + "\t" + name + "\n", "participant_id");
        EXPECT_FALSE(table);
        return table.error().reason;
    };
    // A forged sentence stays visibly inside the quotes.
    const std::string forged = "x twice; it was read and every participant is listed. Nothing to do";
    EXPECT_EQ(reasonFor(forged), "its header row names the column \u201C" + forged + "\u201D twice");

    // An override in the name cannot turn the sentence around.
    EXPECT_EQ(reasonFor("age\u202E"), "its header row names the column \u201Cage\\u202E\u201D twice");

    // A name as long as a cell may be: the reason stays a line.
    const std::string reason = reasonFor(std::string(20000, 'n'));
    EXPECT_LT(reason.size(), filesafe::kShownTextLimit + 80) << reason.size();
    EXPECT_NE(reason.find("n\u2026[19744 more characters]\u201D twice"), std::string::npos) << reason;
}

} // namespace

namespace {

// A line the application composed: what it quoted was escaped there and stays
// as it is; what would act is escaped; the line is bounded like a name.
TEST(ShownText, AMessageShowsWhatWouldActAndKeepsWhatItsComposerWrote)
{
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Saved study \u201Ca\\\\b\\u202E\u201D", "Saved study \u201Ca\\\\b\\u202E\u201D"},
        {"Script: say \"hi\"", "Script: say \"hi\""},
        {"Slot 3 Version:1.2\nerror forged", "Slot 3 Version:1.2\\nerror forged"},
        {"a\u202Eb\u2066c\0d"s, "a\\u202Eb\\u2066c\\u0000d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filesafe::shownMessage(c.text), c.shown);

    const std::string huge(1 << 20, 'm');
    EXPECT_EQ(filesafe::shownMessage(huge),
              std::string(filesafe::kShownMessageLimit, 'm') + "\u2026[1046576 more characters]");
}

} // namespace

// A field the operator edits shows outside text by the rule; what the operator
// leaves of it reads back to the very characters, so a save changes only what
// was typed.
TEST(ShownText, AnEditedFieldReadsBackToWhatItShowedAndKeepsWhatTheOperatorTyped)
{
    const std::string crafted[] = {
        "Demo \u202Eevil\u200D \"quoted\" <b>bold</b>",
        "C:\\data\\new \\u202E written as text",
        "a\tb\0c\x1b[31m\xC2\x85"s,
        "x\U000E0041\u2066y\u2069\uFEFF",
        "bytes \xFF\xC3( that are no UTF-8",
        "\u201Cx\u201D\" \\",
        std::string(1 << 20, 'M'),
    };
    for (const std::string& text : crafted) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(filesafe::typedText(filesafe::shownText(text, text.size() * 10)), text);
        EXPECT_EQ(filesafe::typedText(filesafe::shownLines(text, text.size() * 10)), text);
    }

    // Lines stay lines; a break as Windows writes it shows and reads back as one.
    EXPECT_EQ(filesafe::shownLines("one\ntwo\u202E\r\nthree\r"), "one\ntwo\\u202E\nthree\\r");
    EXPECT_EQ(filesafe::typedText("one\ntwo\\u202E\nthree\\r"), "one\ntwo\u202E\nthree\r");
    EXPECT_EQ(filesafe::shownLines(std::string(30, '\n') + "x", 8), std::string(8, '\n') + "\u2026[23 more characters]");

    // What the operator typed that is no escape of the rule's stays as typed.
    const struct {
        const char* typed;
        const char* read;
    } typed[] = {
        {"a\\", "a\\"},
        {"\\q\\u12\\uZZZZ\\U0011FFFF\\uD800", "\\q\\u12\\uZZZZ\\U0011FFFF\\uD800"},
        {"\\u00e9\\x41", "\u00e9A"},
    };
    for (const auto& t : typed)
        EXPECT_EQ(filesafe::typedText(t.typed), t.read) << t.typed;
}
