/*
 * Tests an event log that is at once a list model, a feed to the "EventLog" logger and a text file
 * on request. The first tests follow an entry from its severity code to its row and its logger
 * line, and show that the row does not depend on the logger. The save tests then work in a
 * temporary directory of their own and look at the file's content, mode and identity, and at what
 * else lies in the directory. A refused or failed save must leave what was at the path as it was
 * and add an error entry to the model, which is why those tests expect a second row.
 */
#include "models/EventLogModel.h"

#include "ModelTestSupport.h"
#include "app/TestSupport.h"
#include "filesafe/CrashingFileOps.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

using testsupport::LogCapture;
using testsupport::readFile;

namespace {

// Text of one role in one row. An invalid value converts to an empty string, so tests that must
// tell a missing value from an empty one call data() directly.
QString cell(const EventLogModel& model, int row, int role)
{
    return model.data(model.index(row, 0), role).toString();
}

struct SeverityCase {
    int severity;
    const char* word;
    const char* loggedLine; // "level|text" as the "EventLog" logger received it
};

class EventLogSeverityTest : public ::testing::TestWithParam<SeverityCase> {};

TEST_P(EventLogSeverityTest, RowWordAndLoggerLine)
{
    const SeverityCase c = GetParam();
    LogCapture log("EventLog");
    EventLogModel model;
    auto tester = modeltest::attachTester(&model);

    model.addEntry(c.severity, "ls");

    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(cell(model, 0, EventLogModel::SeverityRole), c.word);
    EXPECT_EQ(cell(model, 0, EventLogModel::MessageRole), "ls");
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.loggedLine});
}

// Code 3 differs between the two outputs: the row keeps the bare "ls" with the word "cmd", while
// the logger gets "Cmd: ls" at info level. Codes outside 0 to 3, such as 7 and -1, count as info.
INSTANTIATE_TEST_SUITE_P(Codes, EventLogSeverityTest,
    ::testing::Values(SeverityCase{0, "error", "error|ls"}, SeverityCase{1, "warn", "warning|ls"},
        SeverityCase{2, "info", "info|ls"}, SeverityCase{3, "cmd", "info|Cmd: ls"},
        SeverityCase{7, "info", "info|ls"}, SeverityCase{-1, "info", "info|ls"}));

TEST(EventLogModelTest, ShorthandsUseTheirSeverities)
{
    EventLogModel model;
    model.logError("e");
    model.logWarn("w");
    model.logInfo("i");
    EXPECT_EQ(cell(model, 0, EventLogModel::SeverityRole), "error");
    EXPECT_EQ(cell(model, 1, EventLogModel::SeverityRole), "warn");
    EXPECT_EQ(cell(model, 2, EventLogModel::SeverityRole), "info");
}

TEST(EventLogModelTest, BracesAreWrittenLiterally)
{
    LogCapture log("EventLog");
    EventLogModel model;
    // Holds valid, numbered and unclosed placeholders. Passed to the logger as a format string
    // instead of as an argument, it would be changed or rejected.
    model.logWarn("Sensor {} at {0} {:x} failed {");
    model.addEntry(3, "echo {}");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning|Sensor {} at {0} {:x} failed {", "info|Cmd: echo {}"}));
    EXPECT_EQ(cell(model, 0, EventLogModel::MessageRole), "Sensor {} at {0} {:x} failed {");
}

TEST(EventLogModelTest, EntryIsAddedWhenTheLoggerDropsItsLevel)
{
    LogCapture log("EventLog");
    // The logger now filters out info lines, yet both entries must still become rows.
    spdlog::get("EventLog")->set_level(spdlog::level::warn);
    EventLogModel model;
    model.logInfo("quiet");
    model.logWarn("loud");
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"warning|loud"});
}

TEST(EventLogModelTest, EntryIsAddedWithoutAnEventLogLogger)
{
    // This shared pointer keeps the logger alive while it is out of the registry, so that it can
    // be registered again below for later tests. It is null if none was registered, and then there
    // is nothing to restore.
    const auto registered = spdlog::get("EventLog");
    spdlog::drop("EventLog");
    EventLogModel model;
    model.logError("no logger");
    EXPECT_EQ(model.rowCount(), 1);
    if (registered)
        spdlog::register_logger(registered);
}

TEST(EventLogModelTest, RowsAreAppendedOneAtATimeWithTimeStamps)
{
    EventLogModel model;
    auto tester = modeltest::attachTester(&model);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    const QDateTime before = QDateTime::currentDateTime();
    model.logInfo("first");
    model.logInfo("second");
    const QDateTime after = QDateTime::currentDateTime();

    ASSERT_EQ(inserted.count(), 2);
    for (int i = 0; i < 2; ++i) {
        // Arguments 1 and 2 of rowsInserted are the first and last row; both equal to i means one
        // row per signal.
        EXPECT_EQ(inserted.at(i).at(1).toInt(), i);
        EXPECT_EQ(inserted.at(i).at(2).toInt(), i);
    }
    EXPECT_EQ(cell(model, 0, EventLogModel::MessageRole), "first");
    EXPECT_EQ(cell(model, 1, EventLogModel::MessageRole), "second");
    for (int row = 0; row < 2; ++row) {
        const QString stamp = cell(model, row, EventLogModel::TimestampRole);
        EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$").match(stamp).hasMatch()) << stamp.toStdString();
        const QDateTime parsed = QDateTime::fromString(stamp, "yyyy-MM-dd HH:mm:ss");
        // Stamps have whole seconds while `before` and `after` have milliseconds. secsTo() drops
        // the fraction: an entry made at 10:00:00.8 is stamped 10:00:00, and against a `before` of
        // 10:00:00.7 the distance is 0, which still passes.
        EXPECT_GE(parsed.secsTo(after), 0);
        EXPECT_LE(parsed.secsTo(before), 0);
    }
}

TEST(EventLogModelTest, RolesAndEmptyValues)
{
    EventLogModel model;
    model.logInfo("x");
    const QHash<int, QByteArray> expected{{256, "timestamp"}, {257, "severity"}, {258, "message"}};
    EXPECT_EQ(model.roleNames(), expected);
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(model.index(0, 0), 259).isValid());
    EXPECT_FALSE(model.data(model.index(1, 0), EventLogModel::MessageRole).isValid());
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
}

class EventLogSaveTest : public ::testing::Test {
protected:
    // Absolute path of a name inside this test's own directory, which is removed along with the
    // fixture.
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    QTemporaryDir dir;
};

TEST_F(EventLogSaveTest, OneLinePerEntryWithPaddedSeverity)
{
    EventLogModel model;
    model.logError("disk full");
    model.logWarn("slow");
    model.logInfo("two\nlines");
    model.addEntry(3, "ls");
    const QString file = QString::fromStdString(path("log.txt"));

    ASSERT_TRUE(model.saveToFile(file));
    // A successful save adds no entry of its own.
    EXPECT_EQ(model.rowCount(), 4);

    std::string expected;
    // Words are padded to five characters, the length of "error", so that the second separator
    // lines up in every row.
    const char* words[] = {"error", "warn ", "info ", "cmd  "};
    // A line break in a message shows as one: each entry stays one line of the file.
    const char* messages[] = {"disk full", "slow", "two\\nlines", "ls"};
    for (int row = 0; row < 4; ++row) {
        // The time stamps are taken from the model, so the comparison does not depend on when the
        // test runs.
        expected += cell(model, row, EventLogModel::TimestampRole).toStdString() + " | " + words[row] + " | "
            + messages[row] + "\n";
    }
    EXPECT_EQ(readFile(path("log.txt")), expected);
}

TEST_F(EventLogSaveTest, EmptyLogEmptiesTheFile)
{
    // Old content is put there first, so an empty result proves that the save replaced it and did
    // not skip an empty log.
    testsupport::writeFile(path("log.txt"), "old content\n");
    EventLogModel model;
    ASSERT_TRUE(model.saveToFile(QString::fromStdString(path("log.txt"))));
    EXPECT_EQ(readFile(path("log.txt")), "");
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(EventLogSaveTest, MessagesAreWrittenAsUtf8)
{
    EventLogModel model;
    model.logInfo(QString::fromUtf8("Messgerät µT"));
    ASSERT_TRUE(model.saveToFile(QString::fromStdString(path("log.txt"))));
    EXPECT_NE(readFile(path("log.txt")).find("Messgerät µT\n"), std::string::npos);
}

TEST_F(EventLogSaveTest, FailedSaveWritesNothingAndAddsAnErrorEntry)
{
    testsupport::writeFile(path("regular"), "x");
    const std::string targets[] = {
        path("missing/log.txt"), // folder does not exist
        path("regular/log.txt"), // path under a regular file
        path(""),                // a directory where the file should be
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        // A fresh capture and model per target, so that the row and line counts below belong to
        // this one save.
        LogCapture log("EventLog");
        EventLogModel model;
        model.logInfo("entry");
        const QString file = QString::fromStdString(target);

        EXPECT_FALSE(model.saveToFile(file));

        ASSERT_EQ(model.rowCount(), 2);
        EXPECT_EQ(cell(model, 1, EventLogModel::SeverityRole), "error");
        EXPECT_TRUE(cell(model, 1, EventLogModel::MessageRole).startsWith("Failed to save event log to " + file + ": "));
        EXPECT_EQ(log.count("error|Failed to save event log to " + target), 1);
    }
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
    EXPECT_EQ(readFile(path("regular")), "x");
    // No temporary file was left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{"regular"});
}

// Sets the umask for the life of the object.
class ScopedUmask {
public:
    // umask() returns the mask it replaces, which the destructor puts back. The mask belongs to
    // the whole process, so files created by other threads in the meantime are affected too.
    explicit ScopedUmask(mode_t mask)
        : previous(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(previous); }

private:
    mode_t previous;
};

// Uses lstat() so that a link is reported as itself and not as its target. If the call fails,
// 07777 is returned, which none of the expected modes equals, so a missing file fails the
// comparison.
mode_t permissionBits(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

// The log may hold what only the operator should read: whatever the umask, and
// whatever mode the operator's own file at the path had.
TEST_F(EventLogSaveTest, SavedLogIsTheOperatorsAloneUnderAWideUmask)
{
    struct Case {
        const char* what;
        int existingMode; // -1: no file at the path
        mode_t umask;
    };
    // A file created with the usual 0666 would end up as 0644 under umask 022 and as 0666 under
    // umask 0. The expected 0600 can therefore not come from the umask; the save has to set it.
    const Case cases[] = {
        {"a new file, umask 022", -1, 022},
        {"a new file, umask 0", -1, 0},
        {"the operator's file, 0644", 0644, 022},
        {"the operator's file, 0666", 0666, 0},
        {"the operator's file, 0600", 0600, 022},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = path("log.txt");
        // Removes the file left by the previous case; otherwise "a new file" would not be new.
        std::filesystem::remove(target);
        if (c.existingMode >= 0) {
            testsupport::writeFile(target, "old content\n");
            // chmod() is not subject to the umask, so the file has exactly the mode of the case.
            ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.existingMode)), 0);
        }
        ScopedUmask mask(c.umask);
        EventLogModel model;
        model.logInfo("entry");

        ASSERT_TRUE(model.saveToFile(QString::fromStdString(target)));

        EXPECT_EQ(permissionBits(target), 0600u);
        EXPECT_NE(readFile(target).find("| entry\n"), std::string::npos);
        // Hidden entries are listed as well, so a leftover temporary file whose name starts with a
        // dot would show up.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"log.txt"});
    }
}

// A hard link planted at the save's name to another file of the operator's: the
// old save narrowed that file to 0600 through the link. The save replaces the
// name and leaves the other file as it was.
TEST_F(EventLogSaveTest, AHardLinkAtThePathKeepsTheLinkedFileAsItWas)
{
    const std::string notes = path("notes.txt");
    testsupport::writeFile(notes, "the operator's shared notes\n");
    ASSERT_EQ(::chmod(notes.c_str(), 0644), 0);
    std::filesystem::create_hard_link(notes, path("log.txt"));
    EventLogModel model;
    model.logInfo("entry");

    ASSERT_TRUE(model.saveToFile(QString::fromStdString(path("log.txt"))));

    EXPECT_EQ(permissionBits(notes), 0644u);
    EXPECT_EQ(readFile(notes), "the operator's shared notes\n");
    EXPECT_EQ(permissionBits(path("log.txt")), 0600u);
    EXPECT_NE(readFile(path("log.txt")).find("| entry\n"), std::string::npos);
    // The count was 2 after linking. Being back at 1 shows that the log's name now belongs to a
    // different file.
    EXPECT_EQ(std::filesystem::hard_link_count(notes), 1u);
}

// A step of the save that fails on the disk: the operator is told which and
// why, the previous log is whole and no temporary file is left.
TEST_F(EventLogSaveTest, AFailedStepIsToldAndThePreviousLogStays)
{
    using recordertest::Call;
    // Each failing step comes with an error number of its own, so the message can be matched to
    // the step that caused it.
    const std::pair<Call, int> cases[] = {{Call::Write, ENOSPC}, {Call::Sync, EIO}, {Call::Rename, EROFS}};
    for (const auto& [step, err] : cases) {
        SCOPED_TRACE(std::strerror(err));
        const std::string target = path("log.txt");
        testsupport::writeFile(target, "previous log\n");
        EventLogModel model;
        model.setFileOps(recordertest::failingEvery(step, err));
        model.logInfo("entry");

        EXPECT_FALSE(model.saveToFile(QString::fromStdString(target)));

        // The message is nested: the model's prefix with the path, then "Cannot write" with the
        // path again, then the system's text for the error. The whole string is compared, so
        // rewording any part of it breaks this test.
        EXPECT_EQ(cell(model, 1, EventLogModel::MessageRole).toStdString(),
                  "Failed to save event log to " + target + ": Cannot write " + target + ": " + std::strerror(err));
        EXPECT_EQ(readFile(target), "previous log\n");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"log.txt"});
    }
}

// A file at the path whose mode cannot be made the operator's alone is left as it
// is, and the save is refused rather than written where others could read it.
TEST_F(EventLogSaveTest, WhatCannotBeMadePrivateRefusesTheSave)
{
    struct Case {
        const char* what;
        std::function<bool(const std::string& target)> plant; // false: cannot be set up here
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& target) { return ::mkfifo(target.c_str(), 0644) == 0; }},
        {"another user's file",
            [](const std::string& target) {
                // Only root can give a file away.
                testsupport::writeFile(target, "theirs");
                // The chain stops at the first check for an ordinary user, and the case is then
                // reported as not set up. For root, the file's mode is normally no obstacle to
                // writing, so the refusal has to come from the save itself.
                return ::geteuid() == 0 && ::chown(target.c_str(), 65534, 65534) == 0
                    && ::chmod(target.c_str(), 0666) == 0;
            }},
    };
    std::string notSetUp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = path("log.txt");
        std::filesystem::remove(target);
        if (!c.plant(target)) {
            notSetUp += std::string(notSetUp.empty() ? "" : ", ") + c.what;
            continue;
        }
        struct stat before {};
        ASSERT_EQ(::lstat(target.c_str(), &before), 0);
        ScopedUmask mask(022);
        EventLogModel model;
        model.logInfo("entry");

        EXPECT_FALSE(model.saveToFile(QString::fromStdString(target)));

        struct stat after {};
        ASSERT_EQ(::lstat(target.c_str(), &after), 0);
        // The same inode number means that the file was not replaced; mode and owner show that it
        // was not altered in place. The content is not read, since reading the FIFO could block.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_TRUE(cell(model, 1, EventLogModel::MessageRole)
                        .startsWith("Failed to save event log to " + QString::fromStdString(target) + ": "));
        // QDir::System is needed here because QDir otherwise leaves a FIFO out of the listing.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList{"log.txt"});
    }
    // Skipping comes after the loop so that the cases that could be set up have run. A failure
    // among them still counts as a failure, not as a skip.
    if (!notSetUp.empty())
        GTEST_SKIP() << "cannot be set up by this user: " << notSetUp;
}

TEST_F(EventLogSaveTest, LinkPlantedAtThePathIsNotFollowed)
{
    testsupport::writeFile(path("victim"), "keep me");
    std::filesystem::create_symlink(path("victim"), path("log.txt"));
    EventLogModel model;
    model.logInfo("entry");

    // The save is refused, unlike with a hard link, where the name is replaced. The link must also
    // still be there afterwards.
    EXPECT_FALSE(model.saveToFile(QString::fromStdString(path("log.txt"))));

    EXPECT_EQ(readFile(path("victim")), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(path("log.txt")));
    // 28 is the length of the prefix including its trailing space.
    EXPECT_EQ(cell(model, 1, EventLogModel::MessageRole).left(28), "Failed to save event log to ");
}

TEST_F(EventLogSaveTest, ALinkSwappedInDuringASaveIsNeverWrittenThrough)
{
    // Another local user keeps swapping a link to the operator's file and a file
    // of their own in at the export name while logs are saved there: no look at
    // the path before and after opening it can close that gap.
    testsupport::writeFile(path("victim"), "keep me");
    const std::string target = path("log.txt");
    std::atomic<bool> stop{false};
    // Link and file are prepared under staging names and then renamed over the target, because
    // rename() replaces an existing name in one step while creating a symlink there would fail.
    // Errors are ignored: a lost round is simply repeated.
    std::thread planter([&] {
        const std::string stagedLink = path("staged-link");
        const std::string stagedFile = path("staged-file");
        while (!stop) {
            std::error_code ignored;
            std::filesystem::create_symlink(path("victim"), stagedLink, ignored);
            std::filesystem::rename(stagedLink, target, ignored);
            std::ofstream{stagedFile};
            std::filesystem::rename(stagedFile, target, ignored);
        }
    });
    // Stops early once the linked file has changed, otherwise after 10000 saves. The results of
    // the saves are not checked, because what lies at the path at any moment is up to the other
    // thread; only the linked file matters.
    for (int save = 0; save < 10000 && readFile(path("victim")) == "keep me"; ++save) {
        EventLogModel model;
        model.logInfo("entry");
        model.saveToFile(QString::fromStdString(target));
    }
    // The thread uses `stop` and `target` by reference and must be joined before they go out of
    // scope. An early return before this point would destroy a running thread object, which
    // terminates the program.
    stop = true;
    planter.join();
    EXPECT_EQ(readFile(path("victim")), "keep me");
}

} // namespace
