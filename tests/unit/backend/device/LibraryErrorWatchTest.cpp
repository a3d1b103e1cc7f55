// Which of the device library's log lines reach the operator as the reasons of
// a failed call: error lines logged while the call ran, early or late in
// arriving, and nothing else.
#include "backend/device/LibraryErrorWatch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <chrono>

namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

struct Line {
    const char* when; // "before", "during" (arrives before the end), "late" (logged during, arrives after), "after"
    int level;
    const char* message;
    const char* component = "lib-core";
};

// `component`: the watch takes that component's lines only; empty: every line.
QStringList reportsOf(bool failed, const std::vector<Line>& lines, const std::string& component = {})
{
    QStringList reports;
    LibraryErrorWatch watch([&reports](const QString& m) { reports << m; }, component);
    const Clock::time_point before = Clock::now() - 1s;
    watch.begin();
    const Clock::time_point during = Clock::now();
    std::vector<Line> late;
    for (const Line& l : lines) {
        const std::string when = l.when;
        if (when == "before")
            watch.offer(before, l.level, l.component, l.message);
        else if (when == "during")
            watch.offer(during, l.level, l.component, l.message);
        else if (when == "late")
            late.push_back(l);
    }
    watch.end(failed);
    for (const Line& l : late)
        watch.offer(during, l.level, l.component, l.message);
    for (const Line& l : lines)
        if (std::string(l.when) == "after")
            watch.offer(Clock::now() + 1s, l.level, l.component, l.message);
    QCoreApplication::processEvents();
    return reports;
}

} // namespace

TEST(LibraryErrorWatch, ReportsTheErrorLinesOfAFailedCallOnly)
{
    struct Case {
        const char* what;
        bool failed;
        std::vector<Line> lines;
        QStringList expected;
    };
    const Case cases[] = {
        {"error line delivered before the call returned", true, {{"during", 4, "refused: A"}}, {"refused: A"}},
        {"error line delivered after it returned", true, {{"late", 4, "refused: B"}}, {"refused: B"}},
        {"critical counts, warnings and information do not", true,
            {{"during", 5, "C"}, {"during", 3, "warned"}, {"late", 2, "said"}}, {"C"}},
        {"lines logged before or after the call", true, {{"before", 4, "old"}, {"after", 4, "new"}}, {}},
        {"a call that succeeded", false, {{"during", 4, "D"}, {"late", 4, "E"}}, {}},
        {"several reasons keep their order", true, {{"during", 4, "first"}, {"late", 4, "second"}},
            {"first", "second"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(reportsOf(c.failed, c.lines), c.expected);
    }
}

TEST(LibraryErrorWatch, AWatchOfOneComponentTakesOnlyItsLines)
{
    // A recording runs for hours: another operation's failure meanwhile is not
    // the reason the recording ended.
    const std::vector<Line> lines = {{"during", 4, "trigger refused", "lib-system"},
        {"during", 4, "write failed: disk gone", "lib-recorder"}, {"late", 4, "sensor 3 failed", "lib-system"},
        {"late", 4, "side files incomplete", "lib-recorder"}};
    EXPECT_EQ(reportsOf(true, lines, "lib-recorder"), (QStringList{"write failed: disk gone", "side files incomplete"}));
    EXPECT_EQ(reportsOf(true, lines).size(), 4);
    EXPECT_TRUE(reportsOf(false, lines, "lib-recorder").isEmpty());
}
