// What reads as a tab-separated table and what does not: the text a table is
// rewritten from must be one the dataset's tools accept, or it is kept aside.

#include "filesafe/TsvTable.h"

#include "../../../filesafe/src/FileSafetyInternals.h" // the cell rule's check

#include "AwkwardTsvValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct TableCase {
    const char* what;
    std::string text;
    std::vector<std::string> header;
    std::size_t rows;
    std::string written; // tsvText of what was read
};

const TableCase kTables[] = {
    {"header and rows", "participant_id\tage\nsub-01\t31\nsub-02\tn/a\n", {"participant_id", "age"}, 2,
     "participant_id\tage\nsub-01\t31\nsub-02\tn/a\n"},
    {"no final newline, CRLF and empty lines", "participant_id\tage\r\n\r\nsub-01\t31\n\n", {"participant_id", "age"},
     1, "participant_id\tage\nsub-01\t31\n"},
    {"empty cells", "participant_id\tage\tsex\nsub-01\t\t\n", {"participant_id", "age", "sex"}, 1,
     "participant_id\tage\tsex\nsub-01\t\t\n"},
    {"UTF-8 beyond ASCII", "participant_id\tgroupe\nsub-01\tcontr\xC3\xB4le \xE2\x9C\x93 \xF0\x9F\x98\x80\n",
     {"participant_id", "groupe"}, 1, "participant_id\tgroupe\nsub-01\tcontr\xC3\xB4le \xE2\x9C\x93 \xF0\x9F\x98\x80\n"},
    {"a header alone", "participant_id\n", {"participant_id"}, 0, "participant_id\n"},
    {"nothing", "", {}, 0, ""},
    {"empty lines only", "\n\r\n\n", {}, 0, ""},
};

struct RefusalCase {
    const char* what;
    std::string text;
    const char* firstColumn;
    const char* reason;
};

const RefusalCase kRefusals[] = {
    {"random bytes", "\x8f\x13\xfe\xa0\x01\x9c"s, "", "not UTF-8"},
    {"a control character in a header name", "participant_id\tgr\x0boup\n", "", "U+000B"},
    {"a CR inside a line", "participant_id\nsub\r-01\n", "", "line 2 holds the control character U+000D"},
    {"a NUL byte", "participant_id\nsub-01\0\n"s, "", "NUL"},
    {"a truncated sequence", "participant_id\nsub-\xC3", "", "not UTF-8"},
    {"an overlong slash", "participant_id\nsub-\xC0\xAF\n", "", "not UTF-8"},
    {"a surrogate", "participant_id\nsub-\xED\xA0\x80\n", "", "not UTF-8"},
    {"beyond U+10FFFF", "participant_id\nsub-\xF4\x90\x80\x80\n", "", "not UTF-8"},
    {"an empty column name", "participant_id\t\tage\nsub-01\tx\t3\n", "", "empty column name"},
    {"an empty first column name", "\tage\n", "", "empty column name"},
    {"a column named twice", "participant_id\tage\tage\n", "", "the column \u201Cage\u201D twice"},
    {"a row with fewer cells", "participant_id\tage\tsex\nsub-01\t31\n", "", "line 2 has 2 cells where the header has 3"},
    {"a row with more cells", "participant_id\nsub-01\textra\n", "", "has 2 cells where the header has 1"},
    {"a short row after good ones", "participant_id\tage\nsub-01\t31\nsub-02\t32\nsub-03\n", "",
     "line 4 has 1 cells where the header has 2"},
    {"another first column", "age\tparticipant_id\n31\tsub-01\n", "participant_id", "first column is not participant_id"},
    {"a byte order mark before the first name", "\xEF\xBB\xBFparticipant_id\n", "participant_id",
     "first column is not participant_id"},
};

TEST(TsvTable, TablesAreReadWithTheirRowsAndWrittenBackAsTheyWere)
{
    for (const auto& c : kTables) {
        SCOPED_TRACE(c.what);
        const auto table = filesafe::parseTsvTable(c.text, "participant_id");
        ASSERT_TRUE(table) << table.error().reason;
        EXPECT_EQ(table->header, c.header);
        EXPECT_EQ(table->rows.size(), c.rows);
        EXPECT_EQ(filesafe::tsvText(*table), c.written);
    }
}

TEST(TsvTable, TextThatIsNoTableIsRefusedWithItsReason)
{
    for (const auto& c : kRefusals) {
        SCOPED_TRACE(c.what);
        const filesafe::Result<filesafe::TsvTable> table = filesafe::parseTsvTable(c.text, c.firstColumn);
        ASSERT_FALSE(table);
        // No file's failure: the reason is the operator's line about the text.
        EXPECT_EQ(table.error().error, EINVAL);
        const std::string& reason = table.error().reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// The row walk gives what the whole parse gives, row by row: the same header
// and rows, the same refusals with the same reasons (and then no row at all,
// even where the fault is past good rows), and it stops where told.
TEST(TsvTable, TheRowWalkGivesTheParsedRowsAndRefusesWhatTheParseRefuses)
{
    using Rows = std::vector<std::vector<std::string>>;
    const auto walk = [](const std::string& text, const char* firstColumn, std::vector<std::string>& header,
                         Rows& rows, std::size_t stopAfter = SIZE_MAX) {
        return filesafe::forEachTsvRow(text, firstColumn,
            [&](const std::vector<std::string>& names, const std::vector<std::string>& cells) {
                header = names;
                rows.push_back(cells);
                return rows.size() < stopAfter;
            });
    };
    for (const auto& c : kTables) {
        SCOPED_TRACE(c.what);
        const auto parsed = filesafe::parseTsvTable(c.text, "participant_id");
        ASSERT_TRUE(parsed) << parsed.error().reason;
        std::vector<std::string> header;
        Rows rows;
        const filesafe::Result<void> walked = walk(c.text, "participant_id", header, rows);
        EXPECT_TRUE(walked) << walked.error().reason;
        EXPECT_EQ(rows, parsed->rows);
        if (!rows.empty())
            EXPECT_EQ(header, parsed->header);
    }
    for (const auto& c : kRefusals) {
        SCOPED_TRACE(c.what);
        const auto parsed = filesafe::parseTsvTable(c.text, c.firstColumn);
        EXPECT_FALSE(parsed);
        std::vector<std::string> header;
        Rows rows;
        const filesafe::Result<void> walked = walk(c.text, c.firstColumn, header, rows);
        EXPECT_FALSE(walked);
        EXPECT_EQ(walked.error().error, EINVAL);
        EXPECT_EQ(walked.error().reason, parsed.error().reason);
        EXPECT_TRUE(rows.empty()) << rows.size() << " rows visited of a text that is no table";
    }
    // Stopped at the second row of four: two visited, and the table was one.
    const std::string four = "participant_id\tage\nsub-01\t1\nsub-02\t2\nsub-03\t3\nsub-04\t4\n";
    std::vector<std::string> header;
    Rows rows;
    const filesafe::Result<void> stopped = walk(four, "participant_id", header, rows, 2);
    EXPECT_TRUE(stopped) << stopped.error().reason;
    EXPECT_EQ(rows, (Rows{{"sub-01", "1"}, {"sub-02", "2"}}));
    EXPECT_EQ(header, (std::vector<std::string>{"participant_id", "age"}));
}

TEST(TsvTable, TheWriterMakesEveryValueACellTheReaderAccepts)
{
    for (const tsvtest::AwkwardValue& v : tsvtest::awkwardValues()) {
        SCOPED_TRACE(v.what);
        const std::string cell = filesafe::tsvCell(v.value);
        EXPECT_EQ(cell, v.cell);
        EXPECT_TRUE(filesafe::isTsvCell(cell)) << *filesafe::whyNoTsvCell(cell);
        EXPECT_EQ(filesafe::tsvCell(cell), cell) << "a cell is made a cell again";

        // The written table reads back with the cell as it was written.
        const filesafe::TsvTable table{{"participant_id", "note"}, {{"sub-01", cell}}};
        const auto read = filesafe::parseTsvTable(filesafe::tsvText(table), "participant_id");
        ASSERT_TRUE(read) << read.error().reason;
        ASSERT_EQ(read->rows.size(), 1u);
        EXPECT_EQ(read->rows[0][1], cell);

        // The value itself, where it is no cell, makes no table (tab, CR and LF
        // make other cells and lines, and are left out here).
        if (v.value.find_first_of("\t\r\n") != std::string::npos)
            continue;
        const filesafe::Result<filesafe::TsvTable> asTable
            = filesafe::parseTsvTable("participant_id\tnote\nsub-01\t" + v.value + "\n", "participant_id");
        EXPECT_EQ(asTable.ok(), v.value == v.cell) << asTable.error().reason;
        EXPECT_EQ(filesafe::isTsvCell(v.value), v.value == v.cell);
    }
}

} // namespace
