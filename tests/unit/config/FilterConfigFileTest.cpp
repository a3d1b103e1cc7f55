/*
 * Exercises the filter set file through whole cycles on disk: a test places a document or obstacle
 * at the file's path, loads it, reads the sets back, changes them and saves. Loading must come
 * first in a cycle, since it decides which sets exist and whether the old file has to be set aside
 * on the next write. The fixture empties the folder of earlier results, and table-driven tests
 * call its SetUp again for each row so that rows don't influence one another. Log output is
 * captured from before the load, because the reports are part of what is checked.
 */
#include "app/FilterConfigFile.h"
#include "config/DamagedInput.h"

#include "config/ConfigTestSupport.h"
#include "data/LogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <string>

namespace {

// A quiet time of zero makes a save write at once when there are changes, so most tests need no
// control over the clock.
constexpr auto kSaveTime = std::chrono::nanoseconds::zero();

// The id stays at its default, and a notchDelta of -1 marks a filter that has no notch width.
FilterConfig makeFilter(FilterClass filterClass, int channel, double freq, int order, FilterType type, bool enabled,
                        double notchDelta = -1.0)
{
    FilterConfig filter;
    filter.filterClass = filterClass;
    filter.channel = channel;
    filter.freq = freq;
    filter.order = order;
    filter.type = type;
    filter.enabled = enabled;
    filter.notchDelta = notchDelta;
    return filter;
}

// Channel 0 is written to the file as "All" and channel 5, used by the notch below, as "Mag"; the
// expected text of the ordering test relies on both.
const FilterConfig kLowPass =
    makeFilter(FilterClassWrapper::FilterClassLowPass, 0, 40.0, 4, FilterClassWrapper::FilterTypeButterworth, true);
const FilterConfig kNotch = makeFilter(FilterClassWrapper::FilterClassNotch, 5, 50.0, 2,
                                       FilterClassWrapper::FilterTypeChebyshev, false, 2.0);

// The file form of kLowPass, for building documents by concatenation. It is a complete object
// without a trailing comma, so callers supply the separators.
const char* const kGoodFilter =
    R"({"channel": "All", "class": "Low Pass", "enabled": true, "freq": 40.0, "order": 4, "type": "Butterworth"})";

class FilterConfigFileTest : public ::testing::Test {
protected:
    // Runs before each test and again inside loops. A failed assertion in such an inner call ends
    // only SetUp itself, not the calling test.
    void SetUp() override
    {
        path = FilterConfigFile::filePath();
        // Naming the file creates nothing: the fixture writes into the folder itself.
        const QDir configDir = QFileInfo(path).dir();
        ASSERT_TRUE(QDir().mkpath(configDir.path()));
        // The trailing wildcard also catches copies named filters.json.bad-..., which would
        // otherwise spoil the counts of badCopies. Folders are listed too, since one test puts a
        // folder at the file's own path.
        for (const QString& entry : configDir.entryList({"filters.json*"}, QDir::AllEntries | QDir::NoDotAndDotDot)) {
            const QString entryPath = configDir.filePath(entry);
            if (QFileInfo(entryPath).isDir())
                QDir(entryPath).removeRecursively();
            else
                QFile::remove(entryPath);
        }
    }

    // Opening with WriteOnly truncates an existing file, and without the Text flag the bytes go
    // out unchanged. The file is closed on return, so the content is on disk before a loader opens
    // it.
    void writeFile(const std::string& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    // A file that can't be opened yields a marker text instead of an empty string, so a comparison
    // with an empty document can't pass by accident.
    std::string readFile(const QString& filePath) const
    {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            return "<unreadable>";
        return file.readAll().toStdString();
    }
    // Returns bare file names, not paths; callers join them with the folder before opening one.
    QStringList badCopies() const
    {
        return QFileInfo(path).dir().entryList({"filters.json.bad-*"}, QDir::Files);
    }

    QString path;
};

// A missing file counts as a successful load with no sets, and saving without a change must not
// create one. Only storing a set makes the object dirty, and a successful save clears that state.
TEST_F(FilterConfigFileTest, NoFileUntilASetIsStored)
{
    FilterConfigFile file;
    EXPECT_TRUE(file.loadLocked());
    EXPECT_TRUE(file.filterSetNames().isEmpty());
    EXPECT_TRUE(file.getFilterSet("missing").isEmpty());
    file.saveIfDirty(kSaveTime);
    EXPECT_FALSE(QFileInfo::exists(path));

    file.setFilterSet("mine", {kLowPass});
    EXPECT_TRUE(file.isDirty());
    file.saveIfDirty(kSaveTime);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(file.isDirty());
}

// Upper case sorts before lower case by code unit: 'B' is 0x42, 'a' 0x61 and 'b' 0x62. Sets stored
// as b, a, Beta therefore come out as Beta, a, b, whatever the order of storing.
TEST_F(FilterConfigFileTest, SetsAreListedAndWrittenInCodeUnitOrder)
{
    FilterConfigFile file;
    ASSERT_TRUE(file.loadLocked());
    file.setFilterSet("b", {kLowPass});
    file.setFilterSet("a", {kNotch});
    file.setFilterSet("Beta", {});
    EXPECT_EQ(file.filterSetNames(), QStringList({"Beta", "a", "b"}));
    file.saveIfDirty(kSaveTime);

    // Compared as a whole, so indentation, key order and the absent final newline all matter. Only
    // the notch filter carries a notchDelta key; the low pass leaves out its -1.
    const std::string expected = R"({
    "configs": [
        {
            "filters": [],
            "name": "Beta"
        },
        {
            "filters": [
                {
                    "channel": "Mag",
                    "class": "Notch",
                    "enabled": false,
                    "freq": 50.0,
                    "notchDelta": 2.0,
                    "order": 2,
                    "type": "Chebyshev"
                }
            ],
            "name": "a"
        },
        {
            "filters": [
                {
                    "channel": "All",
                    "class": "Low Pass",
                    "enabled": true,
                    "freq": 40.0,
                    "order": 4,
                    "type": "Butterworth"
                }
            ],
            "name": "b"
        }
    ]
})";
    EXPECT_EQ(readFile(path), expected);

    // Reloaded: the empty set is gone, the others read back with fresh ids.
    FilterConfigFile reloaded;
    // An empty set is written but dropped on loading, so "Beta" survives in memory and in the file
    // only until the next load.
    ASSERT_TRUE(reloaded.loadLocked());
    EXPECT_EQ(reloaded.filterSetNames(), QStringList({"a", "b"}));
    const auto notch = reloaded.getFilterSet("a");
    ASSERT_EQ(notch.size(), 1);
    EXPECT_EQ(notch.at(0).filterClass, FilterClassWrapper::FilterClassNotch);
    EXPECT_EQ(notch.at(0).channel, 5);
    EXPECT_EQ(notch.at(0).notchDelta, 2.0);
    // Ids aren't part of the file; loading assigns them, and filters of different sets must not
    // share one.
    EXPECT_NE(notch.at(0).id, reloaded.getFilterSet("b").at(0).id);
}

TEST_F(FilterConfigFileTest, StoringAgainReplacesAndMarksDirty)
{
    FilterConfigFile file;
    ASSERT_TRUE(file.loadLocked());
    file.setFilterSet("x", {kLowPass});
    file.saveIfDirty(kSaveTime);
    ASSERT_FALSE(file.isDirty());

    // The stored set equals the new one, yet the object becomes dirty: storing isn't skipped for
    // equal content.
    file.setFilterSet("x", {kLowPass});
    EXPECT_TRUE(file.isDirty());
    file.setFilterSet("x", {kNotch, kLowPass});
    const auto stored = file.getFilterSet("x");
    // Two filters, not three: the new list replaces the old one and keeps the order given.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).filterClass, FilterClassWrapper::FilterClassNotch);
    EXPECT_EQ(file.filterSetNames(), QStringList({"x"}));
}

// One document to load, with the set names expected afterwards in listing order; the tag
// identifies the row in failure messages.
struct LoadCase {
    const char* tag;
    std::string text;
    QStringList names;
};

TEST_F(FilterConfigFileTest, DocumentsWithoutProblems)
{
    const std::string good = kGoodFilter;
    // The checks after the loop pick rows 4 and 5 by index, counted from 0. A row added or moved
    // before them shifts those indices.
    const LoadCase cases[] = {
        {"empty object", "{}", {}},
        {"configs null", R"({"configs": null})", {}},
        {"root null", "null", {}},
        {"filters absent or null", R"({"configs": [{"name": "x"}, {"name": "y", "filters": null}]})", {}},
        {"first of a name wins",
         R"({"configs": [{"name": "x", "filters": [)" + good + R"(]}, {"name": "x", "filters": [)" + good + ", "
             + good + "]}]}",
         {"x"}},
        {"a first set without filters is not kept",
         R"({"configs": [{"name": "x", "filters": []}, {"name": "x", "filters": [)" + good + ", " + good + "]}]}",
         {"x"}},
        {"UTF-8 name", R"({"configs": [{"name": "Ärger", "filters": [)" + good + "]}]}", {"Ärger"}},
    };
    for (const auto& c : cases) {
        SetUp();
        writeFile(c.text);
        LogCapture capture;
        FilterConfigFile file;
        EXPECT_TRUE(file.loadLocked()) << c.tag;
        EXPECT_EQ(file.filterSetNames(), c.names) << c.tag;
        // These documents are odd but acceptable, so loading must not log anything, not even for a
        // repeated name.
        EXPECT_TRUE(capture.texts().empty()) << c.tag;
    }

    // Of the two sets named "x" the first one (one filter) or the second (two) was kept.
    SetUp();
    // The first "x" holds one filter and the second two, so a size of 1 shows that the later
    // duplicate was ignored.
    writeFile(cases[4].text);
    FilterConfigFile first;
    first.loadLocked();
    EXPECT_EQ(first.getFilterSet("x").size(), 1);
    SetUp();
    // Here the first "x" is empty and therefore not kept, which leaves the name free for the
    // second one with its two filters.
    writeFile(cases[5].text);
    FilterConfigFile second;
    second.loadLocked();
    EXPECT_EQ(second.getFilterSet("x").size(), 2);
}

// Errors in the document's structure reject it as a whole, unlike a malformed filter, which is
// only skipped. In the last row the good set "a" is dropped as well, because "b" after it has a
// number where its filters belong.
TEST_F(FilterConfigFileTest, BrokenDocumentsAreReportedAndLeaveNoSets)
{
    const std::string good = kGoodFilter;
    // The nesting rows start at 65 levels, one more than the 64 that NestingUpToTheLimitLoads
    // accepts, for arrays and objects alike. The 10000-level row must end in the same reported
    // error.
    const LoadCase cases[] = {
        {"empty file", "", {}},
        {"garbage", "not json", {}},
        {"comment", "// sets\n{}", {}},
        {"number overflow", R"({"configs": [], "x": 1e999})", {}},
        {"root array", "[]", {}},
        {"root number", "42", {}},
        {"configs object", R"({"configs": {}})", {}},
        {"element not an object", R"({"configs": [1]})", {}},
        {"name missing", R"({"configs": [{"filters": []}]})", {}},
        {"name not a string", R"({"configs": [{"name": 5, "filters": []}]})", {}},
        {"filters object", R"({"configs": [{"name": "x", "filters": {}}]})", {}},
        {"nested 65 arrays", damaged::nestedDocument(65, false), {}},
        {"nested 65 objects", damaged::nestedDocument(65, true), {}},
        {"nested 10000 objects", damaged::nestedDocument(10000, true), {}},
        {"error after a good set",
         R"({"configs": [{"name": "a", "filters": [)" + good + R"(]}, {"name": "b", "filters": 3}]})",
         {}},
    };
    for (const auto& c : cases) {
        SetUp();
        writeFile(c.text);
        LogCapture capture;
        FilterConfigFile file;
        EXPECT_FALSE(file.loadLocked()) << c.tag;
        EXPECT_TRUE(file.filterSetNames().isEmpty()) << c.tag;
        // Matches only the fixed start of the message, up to the colon after the path, since the
        // parser's own text that follows differs from row to row.
        EXPECT_EQ(capture.countContaining("FilterConfigFile: encountered parse error, fix or remove file "
                                          + path.toStdString() + ": "),
                  1)
            << c.tag;
        // A rejected file stays byte for byte as it was, so the user can still repair it.
        EXPECT_EQ(readFile(path), c.text) << c.tag;
    }
}

// A malformed filter costs only itself: the load succeeds and the good filter beside it stays. A
// set whose filters are all skipped ends up empty and is dropped like any other empty set.
TEST_F(FilterConfigFileTest, MalformedFiltersAreSkipped)
{
    const std::string good = kGoodFilter;
    struct SkipCase {
        const char* tag;
        std::string filter;
        const char* reason; // part of the logged exception text
    };
    // Each row breaks one thing: the notch lacks its width, a boolean stands where a number
    // belongs, 1e20 doesn't fit an int, a key is absent, or the entry isn't an object at all.
    const SkipCase cases[] = {
        {"notch without width",
         R"({"channel": "All", "class": "Notch", "enabled": true, "freq": 50, "order": 2, "type": "Butterworth"})",
         "notchDelta"},
        {"freq boolean",
         R"({"channel": "All", "class": "Low Pass", "enabled": true, "freq": true, "order": 2, "type": "Butterworth"})",
         "type must be number, but is boolean"},
        {"order out of range",
         R"({"channel": "All", "class": "Low Pass", "enabled": true, "freq": 1, "order": 1e20, "type": "Butterworth"})",
         "order"},
        {"enabled missing", R"({"channel": "All", "class": "Low Pass", "freq": 1, "order": 2, "type": "Butterworth"})",
         "enabled"},
        {"not an object", "17", "[json.exception."},
    };
    for (const auto& c : cases) {
        SetUp();
        // The malformed filter goes in twice, beside a good one in "kept" and alone in "lost", so
        // two log lines are expected per row.
        writeFile(R"({"configs": [{"name": "kept", "filters": [)" + good + ", " + c.filter + R"(]}, )"
                  + R"({"name": "lost", "filters": [)" + c.filter + "]}]}");
        LogCapture capture;
        FilterConfigFile file;
        EXPECT_TRUE(file.loadLocked()) << c.tag;
        EXPECT_EQ(file.filterSetNames(), QStringList({"kept"})) << c.tag;
        EXPECT_EQ(file.getFilterSet("kept").size(), 1) << c.tag;
        const std::string prefix = "FilterConfigFile: skipping malformed filter entry in " + path.toStdString() + ": ";
        ASSERT_EQ(capture.countContaining(prefix), 2) << c.tag;
        // Checks each captured line, so an unrelated message without the reason would fail the
        // test as well.
        for (const auto& line : capture.texts())
            EXPECT_NE(line.find(c.reason), std::string::npos) << c.tag << ": " << line;
    }
}

// Covers both kinds of loss: a document rejected as a whole and one that loads with a filter left
// out. Either way a save would destroy content that isn't in memory, so the original must be moved
// aside first. The load result differs between the two and isn't checked.
TEST_F(FilterConfigFileTest, UnreadableFileIsKeptBeforeTheFirstOverwrite)
{
    const std::string broken = R"({"configs": [{"name": "a", "filters": 7}]})";
    const std::string skipping = std::string(R"({"configs": [{"name": "a", "filters": [)") + kGoodFilter + R"(, {}]}]})";
    for (const std::string& original : {broken, skipping}) {
        SetUp();
        writeFile(original);
        LogCapture capture;
        FilterConfigFile file;
        file.loadLocked();
        // Loading alone changes nothing on disk.
        file.saveIfDirty(kSaveTime);
        EXPECT_EQ(readFile(path), original);
        EXPECT_TRUE(badCopies().isEmpty());

        // The move happens on the first save that has something to write, not on loading or on a
        // save without changes.
        file.setFilterSet("new", {kLowPass});
        file.saveIfDirty(kSaveTime);
        const QStringList copies = badCopies();
        ASSERT_EQ(copies.size(), 1);
        const QString badPath = QFileInfo(path).dir().filePath(copies.at(0));
        // The suffix is a time stamp of eight digits, a T and six digits, thus with a resolution
        // of one second.
        EXPECT_TRUE(QRegularExpression(R"(^filters\.json\.bad-\d{8}T\d{6}$)").match(copies.at(0)).hasMatch());
        EXPECT_EQ(readFile(badPath), original);
        EXPECT_EQ(capture.count("FilterConfigFile: moved unreadable file " + path.toStdString() + " to "
                                + badPath.toStdString()),
                  1);
        EXPECT_NE(readFile(path).find("\"new\""), std::string::npos);

        // Later saves overwrite the file written by this run.
        QFile::remove(badPath);
        // With the first copy deleted, any copy found after this save must be a new one, even if
        // it got the same time stamp.
        file.setFilterSet("newer", {kLowPass});
        file.saveIfDirty(kSaveTime);
        EXPECT_TRUE(badCopies().isEmpty());
    }
}

// A folder at the file's path makes saving fail without touching permissions. The change must stay
// pending until a later save gets through, and a run of failures is logged once instead of on each
// attempt.
TEST_F(FilterConfigFileTest, FailedSaveStaysDirtyAndIsRetried)
{
    // Something that is not a regular file sits where the file belongs.
    ASSERT_TRUE(QDir().mkpath(path));
    LogCapture capture;
    FilterConfigFile file;
    EXPECT_TRUE(file.loadLocked());
    EXPECT_TRUE(file.filterSetNames().isEmpty());

    file.setFilterSet("x", {kLowPass});
    file.saveIfDirty(kSaveTime);
    EXPECT_TRUE(file.isDirty());
    file.saveIfDirty(kSaveTime);
    EXPECT_TRUE(file.isDirty());
    // Two saves have failed by now, but only the first was reported.
    EXPECT_EQ(capture.count("FilterConfigFile: failed to save " + path.toStdString()), 1);

    ASSERT_TRUE(QDir(path).removeRecursively());
    // No set is stored again here; the pending change alone makes this save write. Its success
    // also ends the run of failures, so the next failure is logged again.
    file.saveIfDirty(kSaveTime);
    EXPECT_FALSE(file.isDirty());
    EXPECT_TRUE(QFileInfo(path).isFile());

    // A new run of failures is reported again.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    file.setFilterSet("y", {kLowPass});
    file.saveIfDirty(kSaveTime);
    EXPECT_EQ(capture.count("FilterConfigFile: failed to save " + path.toStdString()), 2);
    QDir(path).removeRecursively();
}

TEST_F(FilterConfigFileTest, QuietTimeDelaysTheWrite)
{
    FilterConfigFile file;
    auto now = ConfigBase::Clock::now();
    // The lambda captures by reference, so advancing now moves the object's clock. It must be
    // installed before the set is stored, or the time of the change would come from the real
    // clock.
    file.setClockSource([&] { return now; });
    ASSERT_TRUE(file.loadLocked());
    file.setFilterSet("x", {kLowPass});
    // 9 of the 10 seconds have passed, so nothing is written; one more second reaches the limit
    // exactly, which is enough.
    now += std::chrono::seconds(9);
    file.saveIfDirty(std::chrono::seconds(10));
    EXPECT_FALSE(QFileInfo::exists(path));
    now += std::chrono::seconds(1);
    file.saveIfDirty(std::chrono::seconds(10));
    EXPECT_TRUE(QFileInfo::exists(path));
}

} // namespace

TEST_F(FilterConfigFileTest, NestingUpToTheLimitLoads)
{
    // {"configs": [], "deep": <63 levels>} nests 64 levels in all.
    std::string text = damaged::nestedDocument(64, true);
    // Position 1 is just behind the opening brace, so "configs" becomes the first key of the outer
    // object. Its empty array is only on level 2 and leaves the depth at 64.
    text.insert(1, R"("configs": [], )");
    writeFile(text);
    FilterConfigFile file;
    EXPECT_TRUE(file.loadLocked());
    EXPECT_TRUE(badCopies().isEmpty());
}

// Opening a FIFO for reading normally waits for a writer, and there is none here, so loadLocked
// returning at all is part of the check. Its result isn't compared; what counts is that no set
// appears.
TEST_F(FilterConfigFileTest, FifoOrFolderInPlaceOfTheFileLoadsNothingAtOnce)
{
    for (const auto kind : {damaged::Blocker::Fifo, damaged::Blocker::Folder}) {
        SetUp();
        ASSERT_TRUE(damaged::placeBlocker(path, kind));
        FilterConfigFile file;
        file.loadLocked();
        EXPECT_TRUE(file.filterSetNames().isEmpty());
        // A FIFO is no directory entry SetUp() lists.
        QFile::remove(path);
        // For each kind one of the two removals does the work: the file removal takes the FIFO,
        // this one the folder.
        QDir(path).removeRecursively();
    }
}
