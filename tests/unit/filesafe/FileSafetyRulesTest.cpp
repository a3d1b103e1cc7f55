// The rules of the file-safety library that a colleague sharing the folder
// tests: a table's temporary file is never readable by them, clean-up never
// takes a file another writer still holds or another user's, only what can have
// been planted is kept aside, and a write replaces the file at its name without
// touching it. Each case is shown first, then the sound result.

#include "filesafe/CrashingFileOps.h"
#include "filesafe/FileSafetySupport.h"

#include "filesafe/AtomicWrite.h"
#include "filesafe/LimitedJson.h"
#include "filesafe/Tables.h"
#include "filesafe/Walk.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace filesafetest;

// While it lives, this thread opens files as the second user.
class SecondUserFileAccess {
public:
    SecondUserFileAccess()
    {
        if (::geteuid() != 0)
            return;
        ::setfsgid(kSecondUser);
        ::setfsuid(kSecondUser);
        taken_ = ::setfsuid(kSecondUser) == static_cast<int>(kSecondUser);
    }
    ~SecondUserFileAccess()
    {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    bool ok() const { return taken_; }

private:
    bool taken_ = false;
};

// A colleague's process watching the folder: opens every temporary file it
// sees and counts those it could open before they were whole (`whole` is the
// text a finished one holds), until stopped.
class TemporaryWatcher {
public:
    TemporaryWatcher(std::string dir, std::string whole)
        : thread_([this, dir = std::move(dir), whole = std::move(whole)] {
            const SecondUserFileAccess colleague;
            ready_ = colleague.ok() ? 1 : -1;
            while (!stop_) {
                DIR* listing = ::opendir(dir.c_str());
                if (!listing)
                    continue;
                while (const dirent* entry = ::readdir(listing)) {
                    if (std::string(entry->d_name).find(".tmp-") == std::string::npos)
                        continue;
                    const int fd = ::open((dir + "/" + entry->d_name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd < 0)
                        continue;
                    // Text only ever grows until the file is given its final mode.
                    std::string text(whole.size() + 1, '\0');
                    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
                    if (n < 0 || text.substr(0, static_cast<std::size_t>(n)) != whole)
                        ++openedUnfinished_;
                    ::close(fd);
                }
                ::closedir(listing);
                ++rounds_;
            }
        })
    {
        while (ready_ == 0)
            std::this_thread::yield();
    }
    ~TemporaryWatcher() { stop(); }
    bool ok() const { return ready_ == 1; }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int openedUnfinished() const { return openedUnfinished_; }
    // Waits until the watcher has listed the folder `more` more times.
    void waitRounds(int more)
    {
        const int until = rounds_ + more;
        while (rounds_ < until)
            std::this_thread::yield();
    }

private:
    std::atomic<int> ready_{0};
    std::atomic<bool> stop_{false};
    std::atomic<int> openedUnfinished_{0};
    std::atomic<int> rounds_{0};
    std::thread thread_;
};

TEST(FileSafetyRules, ATemporaryFileIsNeverReadableByOthersWhileItIsWritten)
{
    TempDir dir;
    ::chmod(dir.str().c_str(), 0777);
    const std::string rows(4096, 'r');
    TemporaryWatcher watcher(dir.str(), rows);
    if (!watcher.ok())
        GTEST_SKIP() << "this process cannot open files as another user";
    // The case: a temporary file made with the mode its table will have (0644,
    // as the old writers made it) is open to the watcher while it is written.
    writeFile(dir.path() / "participants.tsv.tmp-abcdef", rows.substr(0, 100), 0644);
    watcher.waitRounds(2);
    EXPECT_GT(watcher.openedUnfinished(), 0);
    fs::remove(dir.path() / "participants.tsv.tmp-abcdef");
    watcher.waitRounds(2);
    const int before = watcher.openedUnfinished();

    // Sound: the writer's own new files are unnamed or, where the file system
    // has no unnamed files, 0600 from their creation until they are whole.
    const filesafe::Root folder = filesafe::Root::open(dir.str()).value();
    recordertest::CrashingFileOps noUnnamedFiles(/*unnamedFiles=*/false);
    for (filesafe::FileOps* ops : {filesafe::systemFileOps().get(), static_cast<filesafe::FileOps*>(&noUnnamedFiles)})
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(filesafe::writeFileAtomicAt(*ops, folder.fd(), "participants.tsv", rows).ok());
    watcher.waitRounds(2);
    watcher.stop();
    EXPECT_EQ(watcher.openedUnfinished(), before);
    EXPECT_EQ(modeOf(dir.path() / "participants.tsv"), static_cast<int>(filesafe::modeFromUmask()));
}

TEST(FileSafetyRules, CleanUpTakesOnlyUnheldLeftoversOfThisUser)
{
    TempDir dir;
    const filesafe::Root folder = filesafe::Root::open(dir.str()).value();
    writeFile(dir.path() / "table.tmp-stale1", "a save cut short");
    // Another writer is saving the same table right now: its temporary file is
    // locked as every writer locks its own.
    writeFile(dir.path() / "table.tmp-live01", "another writer's save");
    const int live = ::open((dir.path() / "table.tmp-live01").c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(live, F_OFD_SETLK, &lock), 0);
    writeFile(dir.path() / "table.tmp-theirs", "another user's save");
    const bool otherUser = ::chown((dir.path() / "table.tmp-theirs").c_str(), kSecondUser, kSecondUser) == 0;

    ASSERT_TRUE(filesafe::writeFileAtomicAt(folder.ops(), folder.fd(), "table", "rows").ok());
    EXPECT_FALSE(fs::exists(dir.path() / "table.tmp-stale1"));
    EXPECT_EQ(readFile(dir.path() / "table.tmp-live01"), "another writer's save");
    if (otherUser)
        EXPECT_EQ(readFile(dir.path() / "table.tmp-theirs"), "another user's save");
    ::close(live);

    // Saves of one table from two writers at once all succeed: neither takes
    // the other's temporary file for a leftover.
    std::atomic<int> failures{0};
    const auto saves = [&](char mark) {
        for (int i = 0; i < 200; ++i)
            if (!filesafe::writeFileAtomicAt(folder.ops(), folder.fd(), "shared", std::string(512, mark)).ok())
                ++failures;
    };
    std::thread first(saves, 'a'), second(saves, 'b');
    first.join();
    second.join();
    EXPECT_EQ(failures, 0);
    const std::string last = readFile(dir.path() / "shared");
    EXPECT_TRUE(last == std::string(512, 'a') || last == std::string(512, 'b'));
}

TEST(FileSafetyRules, OnlyWhatCanHaveBeenPlantedIsKeptAside)
{
    TempDir dir;
    const filesafe::Root folder = filesafe::Root::open(dir.str()).value();
    writeFile(dir.path() / "elsewhere", "{}");
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
        bool json;
    } planted[] = {
        {"a link", [&](const fs::path& at) { fs::create_symlink(dir.path() / "elsewhere", at); }, false},
        {"a FIFO", [](const fs::path& at) { ::mkfifo(at.c_str(), 0644); }, false},
        // Another name of a file that reads as a table: the operator's own,
        // which the rewrite would have copied with its bits into the study.
        {"a hard link", [&](const fs::path& at) { fs::create_hard_link(dir.path() / "elsewhere", at); }, false},
        {"a file larger than the limit",
         [](const fs::path& at) {
             writeFile(at, "{}");
             fs::resize_file(at, filesafe::kMaxFileBytes + 1);
         },
         false},
        {"a document nested too deep",
         [](const fs::path& at) {
             writeFile(at, std::string(200, '[') + std::string(200, ']'));
         },
         true},
        {"text that is not JSON", [](const fs::path& at) { writeFile(at, "{\"a\": "); }, true},
    };
    for (const auto& c : planted) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path() / "kept");
        fs::create_directory(dir.path() / "kept");
        const fs::path at = dir.path() / "kept" / "participants.json";
        c.plant(at);
        const filesafe::Result<filesafe::OwnedFd> walked =
            filesafe::walkBeneath(*filesafe::systemFileOps(), folder.fd(), "kept", false);
        ASSERT_TRUE(walked) << walked.error().message({});
        const filesafe::OwnedFd& kept = *walked;
        std::vector<std::string> notices;
        const filesafe::Notify notify = [&](const std::string& line) { notices.push_back(line); };
        const filesafe::Result<nlohmann::json> object =
            filesafe::readJsonObjectForRewriteAt(folder.ops(), kept.get(), "participants.json", at.string(), notify);
        ASSERT_TRUE(object) << object.error().message({});
        EXPECT_TRUE(object->is_object());
        EXPECT_TRUE(object->empty());
        EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find(at.string() + " could not be read"), std::string::npos) << notices[0];
        EXPECT_NE(notices[0].find("kept as " + at.string() + ".bad-"), std::string::npos) << notices[0];
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "kept"), fs::directory_iterator()), 1);
        EXPECT_EQ(readFile(dir.path() / "elsewhere"), "{}");
    }
}

// Why a name is no table, as the read reports it (the table's name, Read) and as
// the operator is told: the notice of what was kept aside, or the failed step.
TEST(FileSafetyRules, ATableReadSaysWhyANameIsNoTable)
{
    enum class Status { Missing, Planted, Failed };
    TempDir dir;
    const filesafe::Root folder = filesafe::Root::open(dir.str()).value();
    writeFile(dir.path() / "elsewhere", "a\tb\n");
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
        Status status;
        int error;
        std::string told; // the notice when kept aside, else the failure's line
    } cases[] = {
        {"nothing", [](const fs::path&) {}, Status::Missing, 0, ""},
        {"a link", [&](const fs::path& at) { fs::create_symlink(dir.path() / "elsewhere", at); }, Status::Planted,
         ELOOP, "(it is a link); it was kept as "},
        {"a FIFO", [](const fs::path& at) { ::mkfifo(at.c_str(), 0644); }, Status::Planted, ENXIO,
         "(it is not a regular file); it was kept as "},
        {"a hard link", [&](const fs::path& at) { fs::create_hard_link(dir.path() / "elsewhere", at); },
         Status::Planted, EMLINK, "(it has other names (hard links)); it was kept as "},
        {"a file larger than the limit",
         [](const fs::path& at) {
             writeFile(at, "a\tb\n");
             fs::resize_file(at, filesafe::kMaxFileBytes + 1);
         },
         Status::Planted, EFBIG, "(it is larger than 16 MiB); it was kept as "},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, Status::Failed, EISDIR,
         ": Is a directory"},
    };
    const fs::path at = dir.path() / "scans.tsv";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(at);
        c.plant(at);
        const auto read = filesafe::readTableAt(folder.ops(), folder.fd(), "scans.tsv");
        EXPECT_EQ(read.ok(), c.status == Status::Missing);
        EXPECT_FALSE(read && read->has_value()) << "nothing is read as the table";
        EXPECT_EQ(!read && filesafe::isPlanted(read.error()), c.status == Status::Planted);
        EXPECT_EQ(read.error().error, c.error) << std::strerror(read.error().error);
        if (c.error != 0) {
            EXPECT_EQ(read.error().component, "scans.tsv");
            EXPECT_EQ(read.error().operation, filesafe::Error::Operation::Read);
        }

        std::vector<std::string> notices;
        const filesafe::Result<std::string> text = filesafe::readForRewriteAt(
            folder.ops(), folder.fd(), "scans.tsv", at.string(), [&](const std::string& line) { notices.push_back(line); });
        EXPECT_EQ(text.ok(), c.status != Status::Failed);
        if (text)
            EXPECT_EQ(*text, "") << "nothing of a name that is no table is read";
        if (c.status == Status::Planted) {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].rfind(at.string() + " could not be read " + c.told + at.string() + ".bad-", 0), 0u)
                << notices[0];
        } else {
            EXPECT_TRUE(notices.empty());
        }
        if (c.status == Status::Failed) {
            EXPECT_EQ(text.error().message({}), "Cannot read " + at.string() + c.told);
            EXPECT_EQ(text.error().error, c.error);
            EXPECT_EQ(text.error().component, at.string());
        }
    }

    // Kept aside: what cannot be looked at, and a folder, which is never moved.
    filesafe::Error notKept = filesafe::keepAsideAt(folder.ops(), folder.fd(), "absent").error();
    EXPECT_EQ(notKept.error, ENOENT);
    EXPECT_EQ(notKept.component, "absent");
    EXPECT_EQ(notKept.operation, filesafe::Error::Operation::Examine);
    notKept = filesafe::keepAsideAt(folder.ops(), folder.fd(), "scans.tsv").error();
    EXPECT_EQ(notKept.error, EISDIR);
    EXPECT_EQ(notKept.component, "scans.tsv");
    EXPECT_EQ(notKept.operation, filesafe::Error::Operation::Rename);
    EXPECT_TRUE(fs::is_directory(at));
}

// A planted table that cannot be moved out of the way fails the step: its line
// names the table, why it is no table and why it was not moved, and nothing is
// written over it.
TEST(FileSafetyRules, APlantedTableThatCannotBeKeptAsideFailsTheStep)
{
    TempDir dir;
    writeFile(dir.path() / "elsewhere", "{}");
    fs::create_symlink(dir.path() / "elsewhere", dir.path() / "participants.json");
    const filesafe::Root folder =
        filesafe::Root::open(dir.str(), false, recordertest::failingEvery(recordertest::Call::Rename, EROFS)).value();
    const std::string shown = dir.str("participants.json");
    std::vector<std::string> notices;
    const filesafe::Result<nlohmann::json> read =
        filesafe::readJsonObjectForRewriteAt(folder.ops(), folder.fd(), "participants.json", shown,
                                             [&](const std::string& line) { notices.push_back(line); });
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().error, EROFS);
    EXPECT_EQ(read.error().message({}),
              shown + " could not be read (it is a link) and cannot be kept aside: " + std::strerror(EROFS));
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "participants.json")));
    EXPECT_EQ(readFile(dir.path() / "elsewhere"), "{}");
}

TEST(FileSafetyRules, ATableTheOperatorMayNotReadFailsTheStepAndStays)
{
    if (const char* shared = secondUserDir()) {
        // The second user's half: a colleague's private table in the shared folder.
        const filesafe::Root folder = filesafe::Root::open(shared).value();
        const filesafe::Result<std::string> text = filesafe::readForRewriteAt(
            folder.ops(), folder.fd(), "participants.json", std::string(shared) + "/participants.json", {});
        EXPECT_FALSE(text);
        EXPECT_EQ(text.error().error, EACCES);
        EXPECT_EQ(text.error().message({}),
                  "Cannot read " + std::string(shared) + "/participants.json: Permission denied");
        return;
    }
    if (!canRunAsSecondUser())
        GTEST_SKIP() << "needs root and setpriv to act as a second user";
    TempDir dir;
    ::chmod(dir.str().c_str(), 01777);
    // The case: a colleague's table this user may not read, the old rule's
    // "unreadable" that was moved aside and replaced by one holding one column.
    writeFile(dir.path() / "participants.json", "{\"age\": {}, \"hand\": {}}", 0600);
    ASSERT_TRUE(runAsSecondUser(dir.str()));
    // Sound: it is where it was, as it was, and nothing was made beside it.
    EXPECT_EQ(readFile(dir.path() / "participants.json"), "{\"age\": {}, \"hand\": {}}");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "and the log";
}

TEST(FileSafetyRules, AColleagueCannotHardLinkTheOperatorsFile)
{
    if (const char* shared = secondUserDir()) {
        std::error_code ec;
        fs::create_hard_link(std::string(shared) + "/private/secret", std::string(shared) + "/shared/t", ec);
        EXPECT_EQ(ec.value(), EPERM);
        return;
    }
    if (!canRunAsSecondUser())
        GTEST_SKIP() << "needs root and setpriv to act as a second user";
    TempDir dir;
    ::chmod(dir.str().c_str(), 0755);
    fs::create_directory(dir.path() / "private");
    writeFile(dir.path() / "private" / "secret", "private rows", 0600);
    fs::create_directory(dir.path() / "shared");
    ::chmod((dir.path() / "shared").c_str(), 01777);
    // The hard links of the table above stand for what the kernel lets a
    // colleague link: files they may read and write themselves.
    ASSERT_TRUE(runAsSecondUser(dir.str()));
    EXPECT_FALSE(fs::exists(dir.path() / "shared" / "t"));
}

TEST(FileSafetyRules, AWriteReplacesTheFileAtItsNameAndNeverChangesIt)
{
    TempDir dir;
    const filesafe::Root folder = filesafe::Root::open(dir.str()).value();
    // The operator's own file, hard-linked at the name a private save takes.
    writeFile(dir.path() / "notes.txt", "the operator's notes", 0644);
    fs::create_hard_link(dir.path() / "notes.txt", dir.path() / "event-log.txt");
    filesafe::WriteOptions privateFile;
    privateFile.mode = 0600;
    ASSERT_TRUE(filesafe::writeFileAtomicAt(folder.ops(), folder.fd(), "event-log.txt", "log lines", privateFile).ok());
    EXPECT_EQ(readFile(dir.path() / "event-log.txt"), "log lines");
    EXPECT_EQ(modeOf(dir.path() / "event-log.txt"), 0600);
    EXPECT_EQ(readFile(dir.path() / "notes.txt"), "the operator's notes");
    EXPECT_EQ(modeOf(dir.path() / "notes.txt"), 0644);
    EXPECT_EQ(fs::hard_link_count(dir.path() / "notes.txt"), 1u);

    // A table kept aside never takes the place of one kept before.
    writeFile(dir.path() / "kept", "");
    ::mkfifo((dir.path() / "table").c_str(), 0644);
    const filesafe::Result<std::string> keptFirst = filesafe::keepAsideAt(folder.ops(), folder.fd(), "table");
    ASSERT_TRUE(keptFirst);
    ::mkfifo((dir.path() / "table").c_str(), 0644);
    const filesafe::Result<std::string> keptSecond = filesafe::keepAsideAt(folder.ops(), folder.fd(), "table");
    ASSERT_TRUE(keptSecond);
    const std::string& first = *keptFirst;
    const std::string& second = *keptSecond;
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::is_fifo(dir.path() / first));
    EXPECT_TRUE(fs::is_fifo(dir.path() / second));
}

} // namespace
