// A root held on a chosen folder: names of any depth beneath it, folders it
// makes that survive a power cut, and failures that reach the operator as
// they happened. The system calls go through a recording FileOps.

#include "filesafe/FileSafetySupport.h"
#include "filesafe/FolderSyncLog.h"

#include "filesafe/Root.h"
#include "filesafe/Walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace filesafetest;

using RecordingOps = FolderSyncLog<filesafe::FileOps>;

class RootWalkModes : public ::testing::TestWithParam<bool> {};

// The chosen path made with its parents, then folders beneath it: each new
// folder's parent is synced after it was made, so that neither name can be
// lost with the files synced in it later.
TEST_P(RootWalkModes, EveryNewFolderIsFollowedByASyncOfItsParent)
{
    const PerComponentWalk walk(GetParam());
    TempDir dir;
    auto ops = std::make_shared<RecordingOps>();
    const filesafe::Root root = filesafe::Root::open(dir.str("recordings/today"), true, ops);
    ASSERT_TRUE(root.valid()) << root.error().message(root.path());
    filesafe::OwnedFd meg;
    const filesafe::Error made = root.makeFolders("sub-01/ses-01/meg", meg);
    ASSERT_FALSE(made.failed()) << made.message(root.path());

    const std::vector<RecordingOps::Event> events = ops->events();
    const std::vector<std::pair<fs::path, std::string>> expected = {
        {dir.path(), "recordings"},
        {dir.path() / "recordings", "today"},
        {dir.path() / "recordings/today", "sub-01"},
        {dir.path() / "recordings/today/sub-01", "ses-01"},
        {dir.path() / "recordings/today/sub-01/ses-01", "meg"},
    };
    for (const auto& [parent, name] : expected) {
        SCOPED_TRACE(name);
        const ino_t parentIno = inodeOf(parent);
        std::size_t madeAt = events.size();
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].made && events[i].name == name)
                madeAt = i;
        ASSERT_LT(madeAt, events.size()) << "made through the operations";
        EXPECT_EQ(events[madeAt].folder, parentIno);
        bool synced = false;
        for (std::size_t i = madeAt + 1; i < events.size(); ++i)
            synced = synced || (!events[i].made && events[i].folder == parentIno);
        EXPECT_TRUE(synced) << "the parent is synced after the folder is made";
    }
}

// A folder that cannot be made keeps its reason: no permission, no space; it
// never reads as a missing folder.
TEST_P(RootWalkModes, AFolderThatCannotBeMadeKeepsItsReason)
{
    const PerComponentWalk walk(GetParam());
    for (const int err : {EACCES, ENOSPC, EROFS}) {
        SCOPED_TRACE(std::strerror(err));
        TempDir dir;
        auto ops = std::make_shared<RecordingOps>();
        ops->failMaking("today", err);
        const filesafe::Root chosen = filesafe::Root::open(dir.str("recordings/today"), true, ops);
        EXPECT_FALSE(chosen.valid());
        EXPECT_EQ(chosen.err(), err);
        EXPECT_EQ(chosen.error().message(chosen.path()),
                  "Cannot create the folder " + dir.str("recordings/today") + ": " + std::strerror(err));

        ops->failMaking("ses-01", err);
        const filesafe::Root root = filesafe::Root::open(dir.str(), true, ops);
        ASSERT_TRUE(root.valid());
        filesafe::OwnedFd meg;
        const filesafe::Error made = root.makeFolders("sub-01/ses-01/meg", meg);
        EXPECT_EQ(made.error, err);
        EXPECT_EQ(made.component, "sub-01/ses-01");
        EXPECT_EQ(made.message(root.path()),
                  "Cannot create the folder " + dir.str("sub-01/ses-01") + ": " + std::strerror(err));
    }
}

// What a root does beneath it, at any depth, never leaving it.
TEST_P(RootWalkModes, NamesOfAnyDepthAreResolvedBeneathTheRoot)
{
    const PerComponentWalk walk(GetParam());
    TempDir dir;
    const filesafe::Root root = filesafe::Root::open(dir.str());
    ASSERT_TRUE(root.valid());
    filesafe::OwnedFd folder;
    ASSERT_FALSE(root.makeFolders("a/b", folder).failed());
    ASSERT_FALSE(root.writeAtomic("a/b/t.json", "{}").failed());
    filesafe::RegularFile file;
    ASSERT_FALSE(root.openFile("./a//b/t.json", O_RDONLY, file).failed());
    EXPECT_EQ(::fcntl(file.fd.get(), F_GETFL) & O_NONBLOCK, 0) << "reads of an opened file wait as usual";
    std::string text;
    int err = 0;
    EXPECT_EQ(filesafe::readWhole(file.fd.get(), file.st, 16, text, err), filesafe::BoundedRead::Read);
    EXPECT_EQ(text, "{}");

    filesafe::OwnedFd made;
    ASSERT_FALSE(root.createFile("a/u", O_WRONLY, 0600, made).failed());
    EXPECT_EQ(root.createFile("a/u", O_WRONLY, 0600, made).error, EEXIST);
    EXPECT_EQ(root.rename("a/u", "a/b/t.json").error, EEXIST) << "nothing is replaced";
    EXPECT_FALSE(root.rename("a/u", "a/b/u").failed());
    std::vector<std::string> names;
    ASSERT_FALSE(root.list("a/b", names).failed());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"t.json", "u"}));
    EXPECT_FALSE(root.sync("a/b").failed());
    EXPECT_FALSE(root.sync("a/b/u").failed());
    EXPECT_FALSE(root.remove("a/b/u").failed());
    EXPECT_EQ(root.remove("a/b/u").error, ENOENT);

    filesafe::Root below;
    ASSERT_FALSE(root.beneath("a/b", false, below).failed());
    EXPECT_EQ(below.path(), dir.str("a/b"));
    EXPECT_FALSE(below.openFile("t.json", O_RDONLY, file).failed());

    for (const char* outward : {"../x", "a/../../x", "/etc/passwd", "a/.."}) {
        SCOPED_TRACE(outward);
        EXPECT_EQ(root.openFile(outward, O_RDONLY, file).error, EXDEV);
        EXPECT_EQ(root.writeAtomic(outward, "x").error, EXDEV);
    }
}

INSTANTIATE_TEST_SUITE_P(Walks, RootWalkModes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "PerComponent" : "OneCall";
                         });

// A walk in one call that keeps meeting a rename race (EAGAIN) gives up after
// a bounded number of tries, so that the walk goes on one component at a time
// instead of spinning; an interrupted call is simply made again.
TEST(RootWalk, ARenameRaceIsTriedABoundedNumberOfTimes)
{
    int calls = 0;
    const int fd = filesafe::retryOpenBeneath([&] {
        ++calls;
        errno = calls > 1000 ? ENOENT : EAGAIN;
        return -1;
    });
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(calls, filesafe::kOpenBeneathAttempts);

    calls = 0;
    EXPECT_EQ(filesafe::retryOpenBeneath([&] {
                  errno = EINTR;
                  return ++calls < 3 ? -1 : 7;
              }),
              7);
}

// A replacing rename takes the name from a file or a link (never followed)
// that stands there, never from a folder, and leaves the folder's sync to the
// caller, who syncs once after its last replacement.
TEST(RootReplace, AFileOrALinkIsReplacedAFolderNeverAndNothingIsSynced)
{
    enum class Stands { Nothing, File, Link, Folder };
    const struct {
        const char* label;
        Stands stands;
        int error;
    } cases[] = {
        {"nothing", Stands::Nothing, 0},
        {"a file", Stands::File, 0},
        {"a link to a file outside", Stands::Link, 0},
        {"a folder", Stands::Folder, EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir, outside;
        writeFile(outside.path() / "secret", "private rows", 0600);
        writeFile(dir.path() / "new", "the new file");
        if (c.stands == Stands::File)
            writeFile(dir.path() / "name", "the old file");
        if (c.stands == Stands::Link)
            std::filesystem::create_symlink(outside.path() / "secret", dir.path() / "name");
        if (c.stands == Stands::Folder)
            std::filesystem::create_directory(dir.path() / "name");
        const auto ops = std::make_shared<RecordingOps>();
        const filesafe::Root root = filesafe::Root::open(dir.str(), false, ops);
        ASSERT_TRUE(root.valid());

        const filesafe::Error replaced = root.replace("new", "name");
        EXPECT_EQ(replaced.error, c.error);
        EXPECT_TRUE(ops->events().empty()) << "the folder was synced";
        EXPECT_EQ(readFile(outside.path() / "secret"), "private rows");
        if (c.error) {
            EXPECT_EQ(replaced.component, "name");
            EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "name"));
            EXPECT_EQ(readFile(dir.path() / "new"), "the new file");
            continue;
        }
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.path() / "name")));
        EXPECT_EQ(readFile(dir.path() / "name"), "the new file");
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "new"));
    }
}

// The operator's line names the component beneath the shown root, with what
// stands there or the system's reason.
TEST(RootError, TheMessageNamesTheComponentAndWhy)
{
    using Op = filesafe::Error::Operation;
    struct Case {
        filesafe::Error error;
        const char* expected;
    };
    const Case cases[] = {
        {{ELOOP, "Project", Op::OpenFolder}, "/data/bids/Project is a link; nothing is read or written through it"},
        {{ENOTDIR, "Project/sub-01", Op::MakeFolder}, "/data/bids/Project/sub-01 is not a folder"},
        {{EXDEV, "..", Op::OpenFolder}, "/data/bids/.. leads outside /data/bids"},
        {{EMLINK, "p.tsv", Op::OpenFile},
         "/data/bids/p.tsv has other names (hard links); nothing is read or written through them"},
        {{EWOULDBLOCK, "p.tsv", Op::OpenFile},
         "/data/bids/p.tsv is busy (in use by another program); try again once it is closed"},
        {{EIO, "a/p.tsv", Op::SyncWritten},
         "/data/bids/a/p.tsv was written but may not survive a power cut: its folder could not be synced "
         "(Input/output error)"},
        {{ENXIO, "p.tsv", Op::OpenFile}, "/data/bids/p.tsv is not a regular file; it is not opened"},
        {{EISDIR, "p.tsv", Op::OpenFile}, "/data/bids/p.tsv is a folder, not a file"},
        {{EACCES, "", Op::MakeFolder}, "Cannot create the folder /data/bids: Permission denied"},
        {{ENOSPC, "Project/sub-01", Op::MakeFolder}, "Cannot create the folder /data/bids/Project/sub-01: No space left on device"},
        {{EIO, "a/b", Op::Sync}, "Cannot sync /data/bids/a/b: Input/output error"},
        {{EEXIST, "a/t", Op::Rename}, "Cannot rename /data/bids/a/t: File exists"},
        {{EBADF, "", Op::OpenFolder}, "/data/bids is not held open; nothing is read or written there"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.message("/data/bids"), c.expected);
    EXPECT_EQ(cases[0].error.message("/data/bids/"), cases[0].expected) << "a shown root ending in a slash";
}

// The system's operations, each step of an atomic write and of a listing named
// in the order it came (with the mode a file is created with or given, and
// the mode the temporary file has when it is renamed). A step named in
// `failing` fails, every time, with its errno: one step that fails, or one the
// file system does not have (no unnamed files, no locks). From step `killAt`
// on, every step fails and changes nothing, as when the process is killed there
// (its descriptors still close, as the kernel closes them).
class StepOps final : public filesafe::FileOps {
public:
    std::map<std::string, int> failing;
    std::size_t killAt = SIZE_MAX;
    std::vector<std::string> steps;
    mode_t createdMode = 0;
    mode_t modeAtRename = 0;

    int openAt(int dirfd, const std::string& name, int flags, mode_t mode) override
    {
        if (flags & O_CREAT) {
            createdMode = mode;
            if (step("create"))
                return -1;
        }
        return FileOps::openAt(dirfd, name, flags, mode);
    }
    int createUnnamed(int dirfd) override { return step("create unnamed") ? -1 : FileOps::createUnnamed(dirfd); }
    int linkUnnamed(int fd, int dirfd, const std::string& name) override
    {
        return step("name") ? -1 : FileOps::linkUnnamed(fd, dirfd, name);
    }
    int lock(int fd) override { return step("lock") ? -1 : FileOps::lock(fd); }
    ssize_t write(int fd, const void* data, size_t size) override
    {
        return step("write") ? -1 : FileOps::write(fd, data, size);
    }
    int setMode(int fd, mode_t mode) override { return step("mode") ? -1 : FileOps::setMode(fd, mode); }
    int fsync(int fd) override
    {
        struct stat st {};
        ::fstat(fd, &st);
        return step(S_ISDIR(st.st_mode) ? "sync folder" : "sync file") ? -1 : FileOps::fsync(fd);
    }
    int rename(int dirfd, const std::string& from, const std::string& to, bool replace) override
    {
        struct stat st {};
        ::fstatat(dirfd, from.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        modeAtRename = st.st_mode & 07777;
        return step("rename") ? -1 : FileOps::rename(dirfd, from, to, replace);
    }
    int unlink(int dirfd, const std::string& name) override
    {
        return step("remove") ? -1 : FileOps::unlink(dirfd, name);
    }
    int listNames(int dirfd, std::vector<std::string>& names) override
    {
        return step("list") ? -1 : FileOps::listNames(dirfd, names);
    }

private:
    // Records `name`; true (errno set) when it fails.
    bool step(const std::string& name)
    {
        steps.push_back(name);
        if (steps.size() > killAt) {
            errno = EIO;
            return true;
        }
        const auto fails = failing.find(name);
        if (fails == failing.end())
            return false;
        errno = fails->second;
        return true;
    }
};

// The file systems a save meets, by what they lack.
struct FileSystem {
    const char* name;
    std::map<std::string, int> lacks; // for StepOps::failing
    bool keepsLocks;
};

const FileSystem kFileSystems[] = {
    {"a local disk", {}, true},
    {"without unnamed files", {{"create unnamed", EOPNOTSUPP}}, true},
    {"a share without locks", {{"lock", ENOLCK}}, false},
    {"a share with neither", {{"create unnamed", EOPNOTSUPP}, {"lock", ENOLCK}}, false},
};

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every step of a root's atomic write goes through its operations, in the
// order that keeps a reader from half a file and a power cut from undoing it:
// the file is unnamed until it is whole or, where the file system has no
// unnamed files, private while it is written; where it keeps no locks, the
// save goes on without.
TEST(RootAtomicWrite, EveryStepGoesThroughTheOperationsInItsOrder)
{
    const std::vector<std::string> unnamed = {"list",      "create unnamed", "lock", "write",      "mode",
                                              "sync file", "name",           "rename", "sync folder"};
    const std::vector<std::string> named = {"list",      "create unnamed", "create", "lock",       "write",
                                            "mode",      "sync file",      "rename", "sync folder"};
    const std::vector<std::string>* expected[] = {&unnamed, &named, &unnamed, &named};
    for (std::size_t i = 0; i < std::size(kFileSystems); ++i) {
        const FileSystem& fileSystem = kFileSystems[i];
        SCOPED_TRACE(fileSystem.name);
        TempDir dir;
        writeFile(dir.path() / "notes.json", "old");
        auto ops = std::make_shared<StepOps>();
        ops->failing = fileSystem.lacks;
        const filesafe::Root root = filesafe::Root::open(dir.str(), false, ops);
        ASSERT_TRUE(root.valid());
        filesafe::WriteOptions options;
        options.mode = 0640;
        const filesafe::Error error = root.writeAtomic("notes.json", "{}", options);
        ASSERT_FALSE(error.failed()) << error.message(root.path());
        EXPECT_EQ(ops->steps, *expected[i]);
        if (expected[i] == &named)
            EXPECT_EQ(ops->createdMode, 0600u) << "private while it is written";
        EXPECT_EQ(ops->modeAtRename, 0640u) << "its final mode before it takes the name";
        EXPECT_EQ(readFile(dir.path() / "notes.json"), "{}");
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"notes.json"}) << "no temporary file";
    }
}

// Whichever step fails, the operator hears that one, the previous file is
// whole and no temporary file is left; only when the folder's sync fails is
// the new file already in place.
TEST(RootAtomicWrite, AFailedStepLeavesThePreviousFileAndIsTold)
{
    struct Case {
        const char* step;
        int err;
        const char* content; // at the name after the failure
        bool unnamedFiles = true;
    };
    const Case cases[] = {
        {"create unnamed", EACCES, "old"}, {"create", EACCES, "old", false}, {"lock", EIO, "old"},
        {"write", ENOSPC, "old"},          {"mode", EPERM, "old"},           {"sync file", EIO, "old"},
        {"name", ENOSPC, "old"},           {"rename", EROFS, "old"},         {"rename", EROFS, "old", false},
        {"list", EIO, "new"},              {"sync folder", EIO, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.unnamedFiles ? "" : " without unnamed files"));
        TempDir dir;
        ::mkdir(dir.str("study").c_str(), 0755);
        writeFile(dir.path() / "study/notes.json", "old");
        auto ops = std::make_shared<StepOps>();
        ops->failing = {{c.step, c.err}};
        if (!c.unnamedFiles)
            ops->failing["create unnamed"] = EOPNOTSUPP;
        const filesafe::Root root = filesafe::Root::open(dir.str(), false, ops);
        ASSERT_TRUE(root.valid());
        filesafe::WriteOptions options;
        options.mode = 0640;
        const filesafe::Error error = root.writeAtomic("study/notes.json", "new", options);
        EXPECT_EQ(readFile(dir.path() / "study/notes.json"), c.content);
        EXPECT_EQ(namesIn(dir.path() / "study"), std::vector<std::string>{"notes.json"}) << "no temporary file";
        if (std::string(c.step) == "list") {
            EXPECT_FALSE(error.failed()) << "a folder that cannot be listed keeps its leftovers for the next save";
            continue;
        }
        EXPECT_EQ(error.error, c.err);
        EXPECT_EQ(error.component, "study/notes.json");
        if (std::string(c.step) == "sync folder") {
            EXPECT_EQ(error.operation, filesafe::Error::Operation::SyncWritten);
            EXPECT_EQ(error.message(root.path()), root.pathOf("study/notes.json")
                                                      + " was written but may not survive a power cut: its folder "
                                                        "could not be synced (Input/output error)");
            continue;
        }
        EXPECT_EQ(error.operation, filesafe::Error::Operation::Write);
    }
}

// A save killed at any of its steps leaves the previous file or the new one,
// whole, and at most a temporary file that the next save takes. Where the file
// system keeps no locks, a leftover cannot be told from another writer's
// temporary file but by its age: the next save leaves a fresh one and takes it
// once it is an hour old.
TEST(RootAtomicWrite, AKillAtAnyStepLeavesOneWholeFileAndNoLeftoverAfterTheNextSave)
{
    for (const FileSystem& fileSystem : kFileSystems) {
        SCOPED_TRACE(fileSystem.name);
        const auto save = [&](const TempDir& dir, const std::string& content, std::size_t killAt) {
            auto ops = std::make_shared<StepOps>();
            ops->failing = fileSystem.lacks;
            ops->killAt = killAt;
            const filesafe::Root root = filesafe::Root::open(dir.str(), false, ops);
            EXPECT_TRUE(root.valid());
            root.writeAtomic("notes.json", content);
            return ops->steps;
        };
        const std::vector<std::string> whole = [&] {
            TempDir dir;
            writeFile(dir.path() / "notes.json", "old");
            return save(dir, "new", SIZE_MAX);
        }();
        const std::size_t renamed = std::find(whole.begin(), whole.end(), "rename") - whole.begin();
        ASSERT_LT(renamed, whole.size());
        for (std::size_t k = 0; k < whole.size(); ++k) {
            SCOPED_TRACE("killed at " + whole[k]);
            TempDir dir;
            writeFile(dir.path() / "notes.json", "old");
            save(dir, "new", k);
            EXPECT_EQ(readFile(dir.path() / "notes.json"), k > renamed ? "new" : "old");

            const std::vector<std::string> left = namesIn(dir.path());
            if (!fileSystem.keepsLocks) {
                save(dir, "later", SIZE_MAX);
                EXPECT_EQ(namesIn(dir.path()), left) << "a fresh one may be another writer's";
                const auto hoursAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
                std::error_code ec;
                for (const std::string& name : left)
                    if (name != "notes.json")
                        fs::last_write_time(dir.path() / name, hoursAgo, ec);
            }
            save(dir, "later", SIZE_MAX);
            EXPECT_EQ(readFile(dir.path() / "notes.json"), "later");
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"notes.json"}) << "the leftover is taken";
        }
    }
}

// A root's listing goes through its operations: a read of the folder that
// fails is told as such, never as an empty folder.
TEST(RootList, AFailedListingIsToldNotEmpty)
{
    TempDir dir;
    ::mkdir(dir.str("a").c_str(), 0755);
    writeFile(dir.path() / "a/t", "x");
    auto ops = std::make_shared<StepOps>();
    ops->failing = {{"list", EIO}};
    const filesafe::Root root = filesafe::Root::open(dir.str(), false, ops);
    std::vector<std::string> names;
    const filesafe::Error error = root.list("a", names);
    EXPECT_EQ(error.error, EIO);
    EXPECT_EQ(error.component, "a");
    EXPECT_EQ(error.operation, filesafe::Error::Operation::List);
    EXPECT_EQ(error.message(root.path()), "Cannot list the folder " + dir.str("a") + ": Input/output error");
}

// A colleague swaps the folder beneath the root for a link to the operator's
// private folder and back while the root writes through it: nothing reaches
// the private folder, and each refusal names the swapped folder.
TEST(Root, AFolderSwappedForALinkInARaceIsNeverWrittenThrough)
{
    for (const bool perComponent : {false, true}) {
        SCOPED_TRACE(perComponent ? "one component at a time" : "in one call");
        const PerComponentWalk walk(perComponent);
        TempDir chosen, outside;
        ::chmod(outside.str().c_str(), 0700);
        const auto before = snapshot(outside.path());
        const filesafe::Root root = filesafe::Root::open(chosen.str());
        ASSERT_TRUE(root.valid());
        std::atomic<bool> done{false};
        std::thread colleague([&] {
            const fs::path study = chosen.path() / "study";
            const fs::path aside = chosen.path() / "aside";
            std::error_code ec;
            fs::create_directory(study, ec);
            while (!done.load()) {
                fs::rename(study, aside, ec);
                fs::create_directory_symlink(outside.path(), study, ec);
                fs::remove(study, ec);
                fs::rename(aside, study, ec);
            }
        });
        for (int i = 0; i < 300; ++i) {
            filesafe::Root study;
            filesafe::Error error = root.beneath("study", true, study);
            if (!error.failed())
                error = study.writeAtomic("sub-01_scans.tsv", "row\n");
            if (error.failed() && error.error == ELOOP)
                EXPECT_EQ(error.message(root.path()),
                          chosen.str("study") + " is a link; nothing is read or written through it");
        }
        done = true;
        colleague.join();
        EXPECT_EQ(snapshot(outside.path()), before);
    }
}

// A root taken over from a holder: its own descriptor, and a failure that is
// its own, never what an earlier call left in errno.
TEST(Root, AnAdoptedFolderIsHeldByItsOwnDescriptorAndFailsForItsOwnReason)
{
    TempDir chosen;
    const int holder = ::open(chosen.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    const filesafe::Root copy = filesafe::Root::adoptCopyOf(holder, chosen.str());
    ::close(holder);
    ASSERT_TRUE(copy.valid());
    EXPECT_FALSE(copy.writeAtomic("kept.txt", "kept\n").failed());
    EXPECT_TRUE(fs::exists(chosen.path() / "kept.txt"));

    errno = ENOENT; // left by some earlier call
    EXPECT_EQ(filesafe::Root::adopt(filesafe::OwnedFd(), "nothing").err(), EBADF);
    errno = ENOENT;
    EXPECT_EQ(filesafe::Root::adoptCopyOf(-1, "nothing").err(), EBADF);
    EXPECT_EQ(filesafe::Root::adoptCopyOf(holder, "closed").err(), EBADF);
}

} // namespace
