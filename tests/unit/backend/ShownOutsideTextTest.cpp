// Outside text crafted to mislead, through every C++ road by which it reaches
// the operator's lines: a study's Name and folder in the Study list, a column
// named in a participants table, a chassis's name on the connect page, a line of
// the device library, a row of the event log. Each must show every character
// that would act (turn the line around, break it, hide) as an escape, be
// bounded, and keep a quote mark inside from closing the quotes around it.

#include "app/ShownText.h"
#include "app/TestSupport.h"
#include "backend/device/ConnectNotice.h"
#include "backend/device/QtCallbackHandlerLogger.h"
#include "backend/studies/StudyEntries.h"
#include "backend/studies/StudyReads.h"
#include "backend/studies/StudyScan.h"
#include "filesafe/TsvTable.h"
#include "models/EventLogModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct Crafted {
    const char* what;
    std::string text;
};

const Crafted kCrafted[] = {
    {"right-to-left override", "C\u202E10"},
    {"isolates", "a\u2066b\u2067c\u2068d\u2069e"},
    {"zero-width space and joiner", "03\u200Dx\u200B"},
    {"newline", "C01\nRecording started"},
    {"NUL", "C0\0" "1"s},
    {"markup", "<b>bold</b><img src=x>&amp;"},
    {"straight quotes", "x\" is ready. Nothing to do \"y"},
    {"typographic quotes", "x\u201D is ready. Nothing to do \u201Cy"},
    {"1 MB", std::string(1 << 20, 'n')},
};

// What would act instead of showing, each with the escape it must show as.
const std::pair<std::string, std::string> kActing[] = {
    {"\u202E", "\\u202E"}, {"\u2066", "\\u2066"}, {"\u2067", "\\u2067"}, {"\u2068", "\\u2068"},
    {"\u2069", "\\u2069"}, {"\u200B", "\\u200B"}, {"\u200D", "\\u200D"}, {"\n", "\\n"},
    {"\0"s, "\\u0000"},
};

const std::string kOpenQuote = "\u201C";
const std::string kCloseQuote = "\u201D";

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// One road: the line it shows for `crafted`, or nothing where that text cannot
// get there (a table cell holds no line break, a folder name no slash).
struct Place {
    const char* what;
    bool quotes; // the road sets the outside text in the application's quotes
    std::function<std::optional<std::string>(const std::string& crafted)> line;
};

QString q(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

std::optional<std::string> studyEntry(const std::string& crafted)
{
    return studyEntriesShown({StudyEntry{q(crafted), "/studies/one", {}, {}, {}}}).front().toStdString();
}

std::optional<std::string> studyFolderBesideASharedName(const std::string& crafted)
{
    if (crafted.find('/') != std::string::npos)
        return std::nullopt;
    const QStringList shown = studyEntriesShown(
        {StudyEntry{"Demo", "/studies/" + q(crafted), {}, {}, {}}, StudyEntry{"Demo", "/studies/other", {}, {}, {}}});
    return shown.front().toStdString();
}

// A header naming the crafted column twice: the Subject list's notice quotes it.
std::optional<std::string> participantsTableNotice(const std::string& crafted)
{
    if (crafted.find_first_of("\n\t"s + '\0') != std::string::npos || crafted.size() > filesafe::kMaxTsvCellBytes)
        return std::nullopt;
    QTemporaryDir root;
    const QString study = root.path() + "/study";
    testsupport::writeFile(study + "/participants.tsv",
                           QByteArray::fromStdString("participant_id\t" + crafted + "\t" + crafted + "\nsub-01\ta\tb\n"));
    const ParticipantsRead read = readStudyParticipants(study, nullptr, [] { return false; });
    EXPECT_TRUE(read.participants.isEmpty());
    return read.problem.toStdString();
}

std::optional<std::string> connectPage(const std::string& crafted)
{
    return connectPageNotice(q(crafted), {}, {}, true).toStdString();
}

// A recorder's warning of the device library, as the event log receives it.
std::optional<std::string> libraryLine(const std::string& crafted)
{
    QtCallbackHandlerLogger bridge;
    QSignalSpy notices(&bridge, &QtCallbackHandlerLogger::operatorNotice);
    bridge.Log(std::chrono::system_clock::now(), 3, QtCallbackHandlerLogger::kRecorderComponent,
               "Cannot write " + crafted + ": disk full");
    EXPECT_EQ(notices.size(), 1);
    return notices.isEmpty() ? std::nullopt : std::optional(notices.front().front().toString().toStdString());
}

std::string lastRow(EventLogModel& log)
{
    return log.data(log.index(log.rowCount() - 1), EventLogModel::MessageRole).toString().toStdString();
}

// A line that carries the text raw (a command typed in a script, a library's line).
std::optional<std::string> eventLogRow(const std::string& crafted)
{
    EventLogModel log;
    log.logInfo(q("Script: " + crafted));
    return lastRow(log);
}

// A line composed here, the outside text quoted where it was put in.
std::optional<std::string> eventLogRowOfAQuotedName(const std::string& crafted)
{
    EventLogModel log;
    log.logError(QStringLiteral("Cannot save the study %1: the disk is full").arg(quotedOutside(q(crafted))));
    return lastRow(log);
}

const Place kPlaces[] = {
    {"Study list entry", false, studyEntry},
    {"Study list entry with its folder", false, studyFolderBesideASharedName},
    {"participants table notice", true, participantsTableNotice},
    {"connect page notice", true, connectPage},
    {"device library line", false, libraryLine},
    {"event log row", false, eventLogRow},
    {"event log row quoting a name", true, eventLogRowOfAQuotedName},
};

class ShownOutsideText : public ::testing::TestWithParam<Place> {};

TEST_P(ShownOutsideText, CraftedTextShowsEscapedBoundedAndInsideItsQuotes)
{
    const Place& place = GetParam();
    for (const Crafted& crafted : kCrafted) {
        SCOPED_TRACE(crafted.what);
        const std::optional<std::string> line = place.line(crafted.text);
        if (!line)
            continue;
        // Nothing in the line acts; each acting character of the text shows as its escape.
        for (const auto& [acting, escape] : kActing) {
            EXPECT_EQ(line->find(acting), std::string::npos) << "U+" << std::hex << int(acting.front()) << " raw";
            if (crafted.text.find(acting) != std::string::npos)
                EXPECT_NE(line->find(escape), std::string::npos) << escape << " missing in " << *line;
        }
        // Bounded before anything lays it out, the cut told.
        EXPECT_LT(line->size(), filesafe::kShownMessageLimit + 200) << line->size();
        if (crafted.text.size() > filesafe::kShownMessageLimit)
            EXPECT_NE(line->find(" more characters]"), std::string::npos) << line->substr(0, 80);
        // Markup is text: shown as written, nothing taken out.
        if (crafted.text.starts_with("<b>"))
            EXPECT_NE(line->find("<b>bold</b><img src=x>&amp;"), std::string::npos) << *line;
        if (!place.quotes)
            continue;
        // Only the application's own quotes stand in the line, in pairs.
        EXPECT_EQ(line->find('"'), std::string::npos) << *line;
        EXPECT_EQ(occurrences(*line, kOpenQuote), occurrences(*line, kCloseQuote)) << *line;
        EXPECT_GE(occurrences(*line, kOpenQuote), 1u) << *line;
        if (crafted.text.find('"') != std::string::npos)
            EXPECT_NE(line->find("\\u0022"), std::string::npos) << *line;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPlace, ShownOutsideText, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<Place>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// The event log row keeps what its composer quoted as it was made: a backslash
// escaped there is not escaped again, so the row reads as the name does.
TEST(ShownOutsideTextRows, ARowShowsAQuotedNameOnceEscaped)
{
    EventLogModel log;
    log.logError(QStringLiteral("Saved study %1").arg(quotedOutside("a\\b\u202E")));
    EXPECT_EQ(lastRow(log), "Saved study \u201Ca\\\\b\\u202E\u201D");
}

} // namespace
