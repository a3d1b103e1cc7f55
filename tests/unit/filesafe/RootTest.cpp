// A root held on a chosen folder: names of any depth beneath it, folders it
// makes that survive a power cut, and failures that reach the operator as
// they happened. The system calls go through the fault double's operations.

#include "filesafe/CrashingFileOps.h"
#include "filesafe/FileSafetySupport.h"

#include "filesafe/Root.h"
#include "filesafe/Walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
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
using recordertest::Call;
using recordertest::CallFault;
using recordertest::CrashingFileOps;
using recordertest::Fault;
using recordertest::Logged;

class RootWalkModes : public ::testing::TestWithParam<bool> {};

// The chosen path made with its parents, then folders beneath it: each new
// folder's parent is synced after it was made, so that neither name can be
// lost with the files synced in it later.
TEST_P(RootWalkModes, EveryNewFolderIsFollowedByASyncOfItsParent)
{
    const PerComponentWalk walk(GetParam());
    TempDir dir;
    auto ops = std::make_shared<CrashingFileOps>();
    const filesafe::Root root = filesafe::Root::open(dir.str("recordings/today"), true, ops).value();
    const filesafe::Result<filesafe::OwnedFd> made = filesafe::makeFoldersBeneath(root, "sub-01/ses-01/meg");
    ASSERT_TRUE(made) << made.error().message(root.path());

    const std::vector<Logged> events = ops->log();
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
            if (events[i].call == Call::MakeFolder && events[i].name == name)
                madeAt = i;
        ASSERT_LT(madeAt, events.size()) << "made through the operations";
        EXPECT_EQ(events[madeAt].inode, parentIno);
        bool synced = false;
        for (std::size_t i = madeAt + 1; i < events.size(); ++i)
            synced = synced || (events[i].call == Call::Sync && events[i].inode == parentIno);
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
        // Every try at making a folder of that name fails.
        const auto failMaking = [err](const char* name) {
            auto ops = std::make_shared<CrashingFileOps>();
            ops->failCall({Call::MakeFolder, {}, 0, err, name, {}, true});
            return ops;
        };
        const filesafe::Result<filesafe::Root> chosen
            = filesafe::Root::open(dir.str("recordings/today"), true, failMaking("today"));
        EXPECT_FALSE(chosen);
        EXPECT_EQ(chosen.error().error, err);
        EXPECT_EQ(chosen.error().message(dir.str("recordings/today")),
                  "Cannot create the folder " + dir.str("recordings/today") + ": " + std::strerror(err));

        const filesafe::Root root = filesafe::Root::open(dir.str(), true, failMaking("ses-01")).value();
        const filesafe::Error made = filesafe::makeFoldersBeneath(root, "sub-01/ses-01/meg").error();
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
    const filesafe::Root root = filesafe::Root::open(dir.str()).value();
    ASSERT_TRUE(filesafe::makeFoldersBeneath(root, "a/b"));
    ASSERT_TRUE(root.writeAtomic("a/b/t.json", "{}"));
    const filesafe::Result<filesafe::RegularFile> file = root.openFile("./a//b/t.json", O_RDONLY);
    ASSERT_TRUE(file) << file.error().message(root.path());
    EXPECT_EQ(::fcntl(file->fd.get(), F_GETFL) & O_NONBLOCK, 0) << "reads of an opened file wait as usual";
    const filesafe::Result<std::string> text = filesafe::readWhole(root.ops(), file->fd.get(), file->st, 16);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "{}");

    ASSERT_TRUE(root.createFile("a/u", O_WRONLY, 0600));
    EXPECT_EQ(root.createFile("a/u", O_WRONLY, 0600).error().error, EEXIST);
    EXPECT_EQ(root.rename("a/u", "a/b/t.json").error().error, EEXIST) << "nothing is replaced";
    EXPECT_TRUE(root.rename("a/u", "a/b/u"));
    filesafe::Result<std::vector<std::string>> listed = root.list("a/b");
    ASSERT_TRUE(listed);
    std::vector<std::string>& names = *listed;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"t.json", "u"}));
    EXPECT_TRUE(root.sync("a/b"));
    EXPECT_TRUE(root.sync("a/b/u"));
    EXPECT_TRUE(root.remove("a/b/u"));
    EXPECT_EQ(root.remove("a/b/u").error().error, ENOENT);

    const filesafe::Result<filesafe::Root> below = root.beneath("a/b", false);
    ASSERT_TRUE(below);
    EXPECT_EQ(below->path(), dir.str("a/b"));
    EXPECT_FALSE(below->openFile("t.json", O_RDONLY).error().failed());

    for (const char* outward : {"../x", "a/../../x", "/etc/passwd", "a/.."}) {
        SCOPED_TRACE(outward);
        EXPECT_EQ(root.openFile(outward, O_RDONLY).error().error, EXDEV);
        EXPECT_EQ(root.writeAtomic(outward, "x").error().error, EXDEV);
        EXPECT_EQ(root.openParent(outward).error().error, EXDEV);
    }

    // The folder of a name and its last name, for a step the root has none for.
    struct Split {
        const char* relative;
        const char* folder;
        const char* name;
    };
    for (const Split& split : {Split{"a/b/t.json", "a/b", "t.json"}, Split{"./a//b/t.json", "a/b", "t.json"},
                               Split{"t", "", "t"}, Split{"a/b/", "a", "b"}}) {
        SCOPED_TRACE(split.relative);
        EXPECT_EQ(filesafe::folderPartOf(split.relative), split.folder);
        const filesafe::Result<filesafe::FolderOfFile> parent = root.openParent(split.relative);
        ASSERT_TRUE(parent);
        EXPECT_EQ(parent->name, split.name);
        EXPECT_EQ(parent->root.path(), root.pathOf(split.folder));
        struct stat opened {}, expected {};
        ASSERT_EQ(::fstat(parent->root.fd(), &opened), 0);
        ASSERT_EQ(::stat(dir.str(split.folder).c_str(), &expected), 0);
        EXPECT_EQ(opened.st_ino, expected.st_ino);
    }
    EXPECT_EQ(root.openParent("").error().error, EINVAL) << "no last name";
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
        const auto ops = std::make_shared<CrashingFileOps>();
        const filesafe::Root root = filesafe::Root::open(dir.str(), false, ops).value();

        const filesafe::Error replaced = root.replace("new", "name").error();
        EXPECT_EQ(replaced.error, c.error);
        for (const Logged& e : ops->log())
            EXPECT_TRUE(e.call != Call::Sync && e.call != Call::MakeFolder) << "the folder was synced";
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
        {{EIO, "r_raw.fif", Op::Examine}, "Cannot examine /data/bids/r_raw.fif: Input/output error"},
        {{ENOLCK, "r_raw.fif", Op::Lock}, "Cannot lock /data/bids/r_raw.fif: No locks available"},
        {{EBADF, "", Op::OpenFolder}, "/data/bids is not held open; nothing is read or written there"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.message("/data/bids"), c.expected);
    EXPECT_EQ(cases[0].error.message("/data/bids/"), cases[0].expected) << "a shown root ending in a slash";
}

// A step of an atomic write or of a listing, as the log names it: "sync file"
// or "sync folder" by what was synced; empty for a call that is none.
std::string stepOf(const Logged& e)
{
    static const std::map<Call, std::string> names = {
        {Call::List, "list"},   {Call::CreateUnnamed, "create unnamed"}, {Call::CreateExclusive, "create"},
        {Call::Lock, "lock"},   {Call::Write, "write"},                  {Call::SetMode, "mode"},
        {Call::LinkUnnamed, "name"}, {Call::Rename, "rename"},           {Call::Unlink, "remove"},
    };
    if (e.call == Call::Sync)
        return e.onFolder ? "sync folder" : "sync file";
    const auto it = names.find(e.call);
    return it == names.end() ? std::string() : it->second;
}

std::vector<std::string> stepsOf(const std::vector<Logged>& log)
{
    std::vector<std::string> steps;
    for (const Logged& e : log)
        if (const std::string step = stepOf(e); !step.empty())
            steps.push_back(step);
    return steps;
}

// The file systems a save meets, by what they lack.
struct FileSystem {
    const char* name;
    bool unnamedFiles;
    bool keepsLocks;
};

const FileSystem kFileSystems[] = {
    {"a local disk", true, true},
    {"without unnamed files", false, true},
    {"a share without locks", true, false},
    {"a share with neither", false, false},
};

// The operations on `fileSystem`, stopping at operation `killAt` (-1: never),
// as when the process is killed there (its descriptors still close, as the
// kernel closes them); or meeting `fault` there. `holding`: where a power cut
// keeps files while it moves their names.
std::shared_ptr<CrashingFileOps> opsOn(const FileSystem& fileSystem, int64_t killAt = -1,
                                       const std::string& holding = {}, Fault fault = Fault::Stop)
{
    auto ops = std::make_shared<CrashingFileOps>(killAt, holding, fileSystem.unnamedFiles, fault);
    if (!fileSystem.keepsLocks)
        ops->failCall(CallFault::always(Call::Lock, ENOLCK));
    return ops;
}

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
        const auto ops = opsOn(fileSystem);
        mode_t modeAtRename = 0;
        ops->before(Call::Rename, [&modeAtRename](const Logged& e) {
            struct stat st {};
            ::fstatat(e.fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
            modeAtRename = st.st_mode & 07777;
        });
        const filesafe::Root root = filesafe::Root::open(dir.str(), false, ops).value();
        filesafe::WriteOptions options;
        options.mode = 0640;
        const filesafe::Error error = root.writeAtomic("notes.json", "{}", options).error();
        ASSERT_FALSE(error.failed()) << error.message(root.path());
        const std::vector<Logged> log = ops->log();
        EXPECT_EQ(stepsOf(log), *expected[i]);
        if (expected[i] == &named)
            for (const Logged& e : log)
                if (e.call == Call::CreateExclusive)
                    EXPECT_EQ(e.mode, 0600u) << "private while it is written";
        EXPECT_EQ(modeAtRename, 0640u) << "its final mode before it takes the name";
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
        CallFault fault;
        const char* content; // at the name after the failure
        bool unnamedFiles = true;
    };
    const auto always = CallFault::always;
    const Case cases[] = {
        {"create unnamed", always(Call::CreateUnnamed, EACCES), "old"},
        {"create", always(Call::CreateExclusive, EACCES), "old", false},
        {"lock", always(Call::Lock, EIO), "old"},
        {"write", always(Call::Write, ENOSPC), "old"},
        {"mode", always(Call::SetMode, EPERM), "old"},
        {"sync file", {Call::Sync, {}, 0, EIO}, "old"}, // the first sync is the file's
        {"name", always(Call::LinkUnnamed, ENOSPC), "old"},
        {"rename", always(Call::Rename, EROFS), "old"},
        {"rename", always(Call::Rename, EROFS), "old", false},
        {"list", always(Call::List, EIO), "new"},
        {"sync folder", {Call::Sync, {}, 1, EIO}, "new"}, // and the second the folder's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.unnamedFiles ? "" : " without unnamed files"));
        TempDir dir;
        ::mkdir(dir.str("study").c_str(), 0755);
        writeFile(dir.path() / "study/notes.json", "old");
        auto ops = std::make_shared<CrashingFileOps>(c.unnamedFiles);
        ops->failCall(c.fault);
        const filesafe::Root root = filesafe::Root::open(dir.str(), false, ops).value();
        filesafe::WriteOptions options;
        options.mode = 0640;
        const filesafe::Error error = root.writeAtomic("study/notes.json", "new", options).error();
        ASSERT_TRUE(ops->callFaulted()) << "the step never came";
        EXPECT_EQ(readFile(dir.path() / "study/notes.json"), c.content);
        EXPECT_EQ(namesIn(dir.path() / "study"), std::vector<std::string>{"notes.json"}) << "no temporary file";
        if (std::string(c.step) == "list") {
            EXPECT_FALSE(error.failed()) << "a folder that cannot be listed keeps its leftovers for the next save";
            continue;
        }
        EXPECT_EQ(error.error, c.fault.error);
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

// What a stopped save left in `dir` is taken by the saves after it: at once
// where the file system keeps locks; where it keeps none, a fresh leftover
// stays (it may be another writer's) and goes once it is an hour old.
template <class Save>
void ExpectTheNextSavesTakeTheLeftover(const FileSystem& fileSystem, const TempDir& dir, const Save& save)
{
    const std::vector<std::string> left = namesIn(dir.path());
    if (!fileSystem.keepsLocks) {
        save(dir, "later", -1);
        EXPECT_EQ(namesIn(dir.path()), left) << "a fresh one may be another writer's";
        const auto hoursAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
        std::error_code ec;
        for (const std::string& name : left)
            if (name != "notes.json")
                fs::last_write_time(dir.path() / name, hoursAgo, ec);
    }
    save(dir, "later", -1);
    EXPECT_EQ(readFile(dir.path() / "notes.json"), "later");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"notes.json"}) << "the leftover is taken";
}

// A save of "new" or other content at notes.json through a root on `dir`,
// stopped at operation `stopAt` (-1: never); its operations, to read the log.
std::shared_ptr<CrashingFileOps> saveNotes(const FileSystem& fileSystem, const TempDir& dir, const std::string& content,
                                           int64_t stopAt)
{
    const auto ops = opsOn(fileSystem, stopAt);
    const filesafe::Root root = filesafe::Root::open(dir.str(), false, ops).value();
    (void)root.writeAtomic("notes.json", content);
    return ops;
}

// The operations of one whole save of "new" over "old", each step of it logged.
std::shared_ptr<CrashingFileOps> wholeSaveOverOld(const FileSystem& fileSystem)
{
    TempDir dir;
    writeFile(dir.path() / "notes.json", "old");
    return saveNotes(fileSystem, dir, "new", -1);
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
        const auto save = [&](const TempDir& dir, const std::string& content, int64_t stopAt) {
            return saveNotes(fileSystem, dir, content, stopAt);
        };
        const auto whole = wholeSaveOverOld(fileSystem);
        std::map<int64_t, std::string> stepAt; // of each operation
        for (const Logged& e : whole->log())
            if (e.operation >= 0)
                stepAt[e.operation] = stepOf(e);
        const auto rename = std::find_if(stepAt.begin(), stepAt.end(), [](const auto& s) { return s.second == "rename"; });
        ASSERT_NE(rename, stepAt.end());
        const int64_t renamed = rename->first;
        for (int64_t k = 0; k < whole->operations(); ++k) {
            SCOPED_TRACE("killed at " + stepAt[k]);
            TempDir dir;
            writeFile(dir.path() / "notes.json", "old");
            save(dir, "new", k);
            EXPECT_EQ(readFile(dir.path() / "notes.json"), k > renamed ? "new" : "old");

            ExpectTheNextSavesTakeTheLeftover(fileSystem, dir, save);
        }
    }
}

// The ways a save meets the power going, one test each.
struct PowerCutVariant {
    const char* name;
    bool errorFirst; // an I/O error at the step, the power going once the save is done
};

class RootAtomicWritePowerCut : public ::testing::TestWithParam<PowerCutVariant> {};

// The power going at any step of a save, or an I/O error there with the
// power going once the save is done, leaves the previous file or the new one,
// whole: the new one once the folder is synced after the rename, and always
// when the save was told done. The next saves take what is left.
TEST_P(RootAtomicWritePowerCut, LeavesOneWholeFileTheOneToldDoneAndNoLeftoverAfterTheNextSave)
{
    const bool errorFirst = GetParam().errorFirst;
    for (const FileSystem& fileSystem : kFileSystems) {
        SCOPED_TRACE(fileSystem.name);
        const auto save = [&](const TempDir& dir, const std::string& content, int64_t stopAt) {
            return saveNotes(fileSystem, dir, content, stopAt);
        };
        const auto whole = wholeSaveOverOld(fileSystem);
        std::map<int64_t, std::string> stepAt; // of each operation
        int64_t renamed = -1, synced = -1;     // the rename, and the folder's sync after it
        for (const Logged& e : whole->log())
            if (e.operation >= 0) {
                stepAt[e.operation] = stepOf(e);
                if (stepOf(e) == "rename")
                    renamed = e.operation;
                if (stepOf(e) == "sync folder" && renamed >= 0 && synced < 0)
                    synced = e.operation;
            }
        ASSERT_GE(synced, 0) << "the rename is never made durable";
        // At every step, and (k == operations) once the save is done.
        for (int64_t k = 0; k <= whole->operations(); ++k) {
            SCOPED_TRACE("stopped at " + (stepAt.count(k) ? stepAt[k] : std::string("the end")));
            TempDir dir, holding;
            writeFile(dir.path() / "notes.json", "old");
            const auto ops = opsOn(fileSystem, k, holding.str(), errorFirst ? Fault::IoError : Fault::Stop);
            bool toldDone = false;
            {
                const filesafe::Root root = filesafe::Root::open(dir.str(), false, ops).value();
                toldDone = root.writeAtomic("notes.json", "new").ok();
            }
            ops->powerCut();
            const std::string now = readFile(dir.path() / "notes.json");
            if (errorFirst) {
                EXPECT_TRUE(now == "old" || now == "new") << now;
                if (toldDone)
                    EXPECT_EQ(now, "new") << "a save told done was undone";
            } else {
                EXPECT_EQ(now, k > synced ? "new" : "old");
            }
            ExpectTheNextSavesTakeTheLeftover(fileSystem, dir, save);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, RootAtomicWritePowerCut,
                         ::testing::Values(PowerCutVariant{"PowerCut", false},
                                           PowerCutVariant{"IoErrorThenPowerCut", true}),
                         [](const ::testing::TestParamInfo<PowerCutVariant>& info) {
                             return std::string(info.param.name);
                         });

// A root's listing goes through its operations: a read of the folder that
// fails is told as such, never as an empty folder.
TEST(RootList, AFailedListingIsToldNotEmpty)
{
    TempDir dir;
    ::mkdir(dir.str("a").c_str(), 0755);
    writeFile(dir.path() / "a/t", "x");
    auto ops = std::make_shared<CrashingFileOps>();
    ops->failCall(CallFault::always(Call::List, EIO));
    const filesafe::Root root = filesafe::Root::open(dir.str(), false, ops).value();
    const filesafe::Error error = root.list("a").error();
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
        const filesafe::Root root = filesafe::Root::open(chosen.str()).value();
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
            const filesafe::Result<filesafe::Root> study = root.beneath("study", true);
            filesafe::Error error = study.error();
            if (study)
                error = study->writeAtomic("sub-01_scans.tsv", "row\n").error();
            if (error.failed() && error.error == ELOOP)
                EXPECT_EQ(error.message(root.path()),
                          chosen.str("study") + " is a link; nothing is read or written through it");
        }
        done = true;
        colleague.join();
        EXPECT_EQ(snapshot(outside.path()), before);
    }
}

// The steps a caller takes on one name in its own order reach it as the
// root's other operations do: beneath the root through the walk, never
// through a link on the way nor out of the root; a name of the root's own
// folder from its descriptor, nothing opened; the rename leaves the folder's
// sync to the caller.
TEST(RootNameSteps, EachReachesItsNameBeneathTheRootAndNothingBehindALink)
{
    using Step = std::function<filesafe::Error(const filesafe::Root&, const std::string& in)>;
    const struct {
        const char* label;
        Step take;
        const char* made; // what the step leaves at its name in the folder
    } steps[] = {
        {"status", [](const filesafe::Root& root, const std::string& in) {
             const filesafe::Result<struct stat> st = root.status(in + "f");
             EXPECT_TRUE(!st || S_ISREG(st->st_mode));
             return st.error();
         }, "f"},
        {"makeFolder", [](const filesafe::Root& root, const std::string& in) {
             const filesafe::Error made = root.makeFolder(in + "new", 0700).error();
             if (!made.failed())
                 EXPECT_EQ(root.makeFolder(in + "new", 0700).error().error, EEXIST);
             return made;
         }, "new"},
        {"removeFolder", [](const filesafe::Root& root, const std::string& in) {
             return root.removeFolder(in + "empty").error();
         }, nullptr},
        {"renameUnsynced", [](const filesafe::Root& root, const std::string& in) {
             const filesafe::Error renamed = root.renameUnsynced(in + "f", in + "g").error();
             if (!renamed.failed())
                 EXPECT_EQ(root.renameUnsynced(in + "h", in + "g").error().error, EEXIST) << "never over a name";
             return renamed;
         }, "g"},
        {"createExclusive", [](const filesafe::Root& root, const std::string& in) {
             const filesafe::Error created = root.createExclusive(in + "made").error();
             if (!created.failed())
                 EXPECT_EQ(root.createExclusive(in + "made").error().error, EEXIST);
             return created;
         }, "made"},
        {"createUnnamed, linkUnnamed", [](const filesafe::Root& root, const std::string& in) {
             filesafe::Result<filesafe::OwnedFd> unnamed = root.createUnnamed(in);
             if (!unnamed && filesafe::noUnnamedFiles(unnamed.error().error))
                 return root.createExclusive(in + "linked").error(); // the file system has none
             if (!unnamed)
                 return unnamed.error();
             return root.linkUnnamed(unnamed->get(), in + "linked").error();
         }, "linked"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        for (const char* in : {"", "a/b/"}) {
            SCOPED_TRACE(*in ? in : "the root's own folder");
            TempDir dir;
            fs::create_directories(dir.path() / in);
            writeFile(dir.path() / in / "f", "x");
            writeFile(dir.path() / in / "h", "y");
            fs::create_directory(dir.path() / in / "empty");
            auto ops = std::make_shared<CrashingFileOps>();
            const filesafe::Root root = filesafe::Root::open(dir.str(), false, ops).value();
            const std::size_t opening = ops->log().size(); // the root's own open
            const filesafe::Error taken = step.take(root, in);
            EXPECT_FALSE(taken.failed()) << taken.message(root.path());
            if (step.made)
                EXPECT_TRUE(fs::exists(fs::symlink_status(dir.path() / in / step.made)));
            else
                EXPECT_FALSE(fs::exists(dir.path() / in / "empty"));
            const std::vector<Logged> calls = ops->log();
            for (const Logged& e : std::vector<Logged>(calls.begin() + std::ptrdiff_t(opening), calls.end())) {
                EXPECT_NE(e.call, Call::Sync) << "a folder synced";
                if (!*in)
                    EXPECT_TRUE(e.call != Call::Open && e.call != Call::OpenBeneath) << "opened " << e.name;
            }
        }
        // A link where a folder belongs stops the step there; nothing is done
        // in the folder it leads to. A name leading out is refused.
        TempDir dir, outside;
        writeFile(outside.path() / "f", "x");
        writeFile(outside.path() / "h", "y");
        fs::create_directory(outside.path() / "empty");
        fs::create_directory_symlink(outside.path(), dir.path() / "out");
        const auto before = snapshot(outside.path());
        const filesafe::Root root = filesafe::Root::open(dir.str(), false, std::make_shared<CrashingFileOps>()).value();
        const filesafe::Error linked = step.take(root, "out/");
        EXPECT_EQ(linked.error, ELOOP);
        EXPECT_EQ(linked.component, "out");
        EXPECT_EQ(linked.message(root.path()), dir.str("out") + " is a link; nothing is read or written through it");
        EXPECT_EQ(step.take(root, "../").error, EXDEV);
        EXPECT_EQ(snapshot(outside.path()), before) << "done behind the link";
    }
}

// A root taken over from a holder: its own descriptor, and a failure that is
// its own, never what an earlier call left in errno.
TEST(Root, AnAdoptedFolderIsHeldByItsOwnDescriptorAndFailsForItsOwnReason)
{
    TempDir chosen;
    const int holder = ::open(chosen.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    const filesafe::Root copy = filesafe::Root::adoptCopyOf(holder, chosen.str()).value();
    ::close(holder);
    EXPECT_TRUE(copy.writeAtomic("kept.txt", "kept\n"));
    EXPECT_TRUE(fs::exists(chosen.path() / "kept.txt"));

    errno = ENOENT; // left by some earlier call
    EXPECT_EQ(filesafe::Root::adopt(filesafe::OwnedFd(), "nothing").error().error, EBADF);
    errno = ENOENT;
    EXPECT_EQ(filesafe::Root::adoptCopyOf(-1, "nothing").error().error, EBADF);
    EXPECT_EQ(filesafe::Root::adoptCopyOf(holder, "closed").error().error, EBADF);
}

} // namespace
