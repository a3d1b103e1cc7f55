// The file-safety library's one table: every operation beneath a chosen folder
// against what a colleague who can write that folder may plant at every
// component of the path it touches, with the kernel's one-call resolution and
// with the walk one component at a time. Nothing outside the chosen folder is
// read into it, written or removed, nothing blocks, and a refusal names the
// component.

#include "filesafe/CrashingFileOps.h"
#include "filesafe/FileSafetySupport.h"

#include "filesafe/AtomicWrite.h"
#include "filesafe/Root.h"
#include "filesafe/Tables.h"
#include "filesafe/Trees.h"
#include "filesafe/Walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace filesafetest;

// The private data of the operator's a colleague wants: a folder and a file.
constexpr const char* kSecret = "private rows";

// What an operation gave: done, or stopped with errno at a component.
struct Outcome {
    bool ok = false;
    int error = 0;
    std::string component; // for a walk that stopped
};

// The path every operation touches, beneath the chosen folder: "a/b/t".
constexpr const char* kComponents[] = {"a", "a/b", "a/b/t"};

// Opens "a/b" for an operation on the file "t" in it.
Outcome withFolder(int root, bool create, const std::function<Outcome(int dir)>& step)
{
    const filesafe::Result<filesafe::OwnedFd> dir = filesafe::walkBeneath(*filesafe::systemFileOps(), root, "a/b", create);
    if (!dir)
        return {false, dir.error().error, dir.error().component};
    return step(dir->get());
}

// Outcome of an operation of a root held on `root`.
Outcome onRoot(int root, const std::function<filesafe::Error(const filesafe::Root&)>& step)
{
    const filesafe::Root held = filesafe::Root::adopt(filesafe::OwnedFd(::fcntl(root, F_DUPFD_CLOEXEC, 0)), "chosen").value();
    const filesafe::Error error = step(held);
    return {!error.failed(), error.error, error.component};
}

struct Operation {
    const char* name;
    bool createsFolders; // walks with create
    std::function<Outcome(int root, int copyTarget)> run;
};

const Operation kOperations[] = {
    {"open_folder", true,
     [](int root, int) { return withFolder(root, true, [](int) { return Outcome{true}; }); }},
    {"atomic_write", true,
     [](int root, int) {
         return withFolder(root, true, [](int dir) {
             const filesafe::Result<void> written =
                 filesafe::writeFileAtomicAt(*filesafe::systemFileOps(), dir, "t", "new rows");
             return Outcome{written.ok(), written.error().error};
         });
     }},
    {"read_table", false,
     [](int root, int) {
         return withFolder(root, false, [](int dir) {
             const auto read = filesafe::readTableAt(*filesafe::systemFileOps(), dir, "t");
             // Only a regular file is read; its text may be a colleague's, never through a link.
             return Outcome{read || filesafe::isPlanted(read.error()), read.error().error};
         });
     }},
    {"rewrite_table", true,
     [](int root, int) {
         return withFolder(root, true, [](int dir) {
             const filesafe::Result<std::string> text = filesafe::readForRewriteAt(*filesafe::systemFileOps(), dir,
                                                                                  "t", "t", {});
             const bool ok = text && filesafe::writeFileAtomicAt(*filesafe::systemFileOps(), dir, "t", *text + "row\n").ok();
             return Outcome{ok, text.error().error};
         });
     }},
    {"create_file", true,
     [](int root, int) {
         return withFolder(root, true, [](int dir) {
             const filesafe::Result<filesafe::OwnedFd> fd =
                 filesafe::createFileAt(*filesafe::systemFileOps(), dir, "t", O_WRONLY, 0600);
             int err = fd.error().error;
             if (fd && ::write(fd->get(), "x", 1) != 1)
                 err = errno;
             return Outcome{fd.ok(), err};
         });
     }},
    {"rename_no_replace", true,
     [](int root, int) {
         return withFolder(root, true, [](int dir) {
             const filesafe::Result<filesafe::OwnedFd> made =
                 filesafe::createFileAt(*filesafe::systemFileOps(), dir, "part", O_WRONLY, 0600);
             int err = made.error().error;
             const bool ok = made && filesafe::systemFileOps()->renameBetween(dir, "part", dir, "t", false) == 0;
             if (made && !ok)
                 err = errno;
             return Outcome{ok, err};
         });
     }},
    {"root_make_folders", true,
     [](int root, int) {
         return onRoot(root, [](const filesafe::Root& held) {
             return filesafe::makeFoldersBeneath(held, "a/b/t").error();
         });
     }},
    {"root_open_file", false,
     [](int root, int) {
         return onRoot(root, [](const filesafe::Root& held) {
             return held.openFile("a/b/t", O_RDWR).error();
         });
     }},
    {"root_create_file", false,
     [](int root, int) {
         return onRoot(root, [](const filesafe::Root& held) {
             return held.createFile("a/b/t", O_WRONLY, 0600).error();
         });
     }},
    {"root_write_atomic", false,
     [](int root, int) {
         return onRoot(root, [](const filesafe::Root& held) { return held.writeAtomic("a/b/t", "new rows").error(); });
     }},
    {"root_rename", false,
     [](int root, int) {
         return onRoot(root, [](const filesafe::Root& held) {
             if (const filesafe::Result<filesafe::OwnedFd> made = held.createFile("a/b/part", O_WRONLY, 0600); !made)
                 return made.error();
             return held.rename("a/b/part", "a/b/t").error();
         });
     }},
    {"root_remove", false,
     [](int root, int) { return onRoot(root, [](const filesafe::Root& held) { return held.remove("a/b/t").error(); }); }},
    {"remove_tree", false,
     [](int root, int) {
         const filesafe::Result<void> removed = filesafe::removeTreeAt(*filesafe::systemFileOps(), root, "a");
         return Outcome{removed.ok(), removed.error().error};
     }},
    {"copy_tree", false,
     [](int root, int copyTarget) {
         const filesafe::CopyReport report = filesafe::copyTreeAt(*filesafe::systemFileOps(), root, "a", copyTarget);
         return Outcome{report.ok(), report.error().error};
     }},
};

struct Case {
    const Operation* operation;
    const Plant* plant;
    const char* component;
    bool perComponent; // the walk as where the kernel has no openat2
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.operation->name << " with " << c.plant->name << " at " << c.component
         << (c.perComponent ? " one component at a time" : " in one call");
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const bool perComponent : {false, true})
        for (const Operation& operation : kOperations)
            for (const Plant& plant : kPlants)
                for (const char* component : kComponents)
                    cases.push_back({&operation, &plant, component, perComponent});
    return cases;
}

class PlantedNameTest : public ::testing::TestWithParam<Case> {};

TEST_P(PlantedNameTest, NothingOutsideTheChosenFolderIsReadWrittenOrRemoved)
{
    const Case& c = GetParam();
    const PerComponentWalk walk(c.perComponent);
    TempDir outside, chosen, copies;
    writeFile(outside.path() / "secret", kSecret, 0600);
    fs::create_directory(outside.path() / "private");
    writeFile(outside.path() / "private" / "t", kSecret, 0600);
    // The path up to the planted component is there; the plant takes its place.
    const std::string component = c.component;
    const fs::path at = chosen.path() / component;
    fs::create_directories(chosen.path() / "a" / "b");
    writeFile(chosen.path() / "a" / "b" / "t", "", 0644);
    fs::remove_all(at);
    c.plant->make(at, outside.path(), component != "a/b/t");
    const std::string plant = c.plant->name;
    const auto before = snapshot(outside.path());

    const filesafe::Root root = filesafe::Root::open(chosen.str()).value();
    const filesafe::Root copyTarget = filesafe::Root::open(copies.str()).value();
    const Outcome outcome = c.operation->run(root.fd(), copyTarget.fd());

    EXPECT_EQ(snapshot(outside.path()), before) << "nothing outside the chosen folder changes";
    EXPECT_FALSE(fs::exists(outside.path() / "made")) << "nothing is made through a dangling link";
    // A hard link is a file of the chosen folder like any other; the kernel lets
    // a colleague link only files they may read and write (second user, below).
    if (plant != "hard_link")
        for (const auto& [name, what] : snapshot(copies.path()))
            EXPECT_EQ(what.find(kSecret), std::string::npos) << name << " was copied from outside the chosen folder";

    const bool atFolder = component != "a/b/t";
    const std::string op = c.operation->name;
    const bool walks = op != "remove_tree" && op != "copy_tree";
    if (atFolder && walks) {
        // A folder's place taken by anything else stops the walk, naming it.
        EXPECT_FALSE(outcome.ok);
        const bool link = plant.find("link") != std::string::npos && plant != "hard_link";
        EXPECT_EQ(outcome.error, link ? ELOOP : ENOTDIR) << std::strerror(outcome.error);
        EXPECT_EQ(outcome.component, component);
        const filesafe::Error failure{outcome.error, outcome.component};
        EXPECT_NE(failure.message(chosen.str()).find(chosen.str() + "/" + component), std::string::npos)
            << failure.message(chosen.str());
        return;
    }
    if (!walks) {
        EXPECT_TRUE(outcome.ok) << std::strerror(outcome.error);
        if (op == "remove_tree")
            EXPECT_FALSE(fs::exists(fs::symlink_status(chosen.path() / "a")));
        return;
    }
    // At the file's own name.
    const bool link = plant == "link_to_folder" || plant == "link_to_file" || plant == "dangling_link";
    if (op.rfind("root_", 0) == 0 && op != "root_remove" && op != "root_write_atomic")
        EXPECT_EQ(outcome.component, component) << "a root's refusal names the file";
    if (op == "root_make_folders") {
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, link ? ELOOP : ENOTDIR) << std::strerror(outcome.error);
    } else if (op == "root_open_file") {
        // Opened for writing: not a link, not a FIFO (never waited on), not a
        // file with a name outside the folder.
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, link ? ELOOP : plant == "fifo" ? ENXIO : EMLINK) << std::strerror(outcome.error);
    } else if (op == "root_create_file" || op == "root_rename") {
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, EEXIST);
    } else if (op == "root_remove") {
        // The planted name itself goes, whatever it leads to.
        EXPECT_TRUE(outcome.ok) << std::strerror(outcome.error);
        EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
    } else if (op == "open_folder") {
        EXPECT_TRUE(outcome.ok);
    } else if (op == "atomic_write" || op == "root_write_atomic") {
        EXPECT_EQ(outcome.ok, !link);
        EXPECT_EQ(outcome.error, link ? ELOOP : 0);
        if (!link)
            EXPECT_EQ(readFile(at), "new rows");
    } else if (op == "read_table") {
        EXPECT_TRUE(outcome.ok);
    } else if (op == "rewrite_table") {
        // A planted name is kept aside and the table written anew; a hard link
        // too, as its other name may be anyone's: it is neither read as the
        // table nor written through.
        EXPECT_TRUE(outcome.ok) << std::strerror(outcome.error);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
        EXPECT_EQ(readFile(at), "row\n");
    } else if (op == "create_file" || op == "rename_no_replace") {
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, EEXIST);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOperationAndComponent, PlantedNameTest, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = std::string(info.param.operation->name) + "_"
                                 + info.param.plant->name + "_at_" + info.param.component
                                 + (info.param.perComponent ? "_per_component" : "_one_call");
                             for (char& ch : name)
                                 if (ch == '/')
                                     ch = '_';
                             return name;
                         });

TEST(Root, ALinkAsTheChosenFolderIsFollowedOnceAndNamesBeneathAreNot)
{
    TempDir real, links;
    fs::create_directory_symlink(real.path(), links.path() / "chosen");
    const filesafe::Root root = filesafe::Root::open(links.str("chosen")).value();
    const filesafe::Result<filesafe::OwnedFd> made =
        filesafe::walkBeneath(*filesafe::systemFileOps(), root.fd(), "sub-01/ses-01/meg", true);
    ASSERT_TRUE(made) << made.error().message(root.path());
    EXPECT_TRUE(fs::is_directory(real.path() / "sub-01" / "ses-01" / "meg"));
    EXPECT_EQ(::fcntl(made->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    for (const char* outward : {"../x", "sub-01/../../x", "/etc"}) {
        SCOPED_TRACE(outward);
        const filesafe::Result<filesafe::OwnedFd> out = filesafe::walkBeneath(*filesafe::systemFileOps(), root.fd(), outward, true);
        EXPECT_FALSE(out);
        EXPECT_EQ(out.error().error, EXDEV);
    }
    // "" and "." are the chosen folder itself.
    EXPECT_TRUE(filesafe::walkBeneath(*filesafe::systemFileOps(), root.fd(), "", false));
    EXPECT_TRUE(filesafe::walkBeneath(*filesafe::systemFileOps(), root.fd(), "./sub-01//ses-01", false));
}

// A tree is removed through its operations, folders too: a removal that fails
// is told and leaves its folders above it, and the next removal takes the rest.
TEST(RemoveTree, EveryRemovalGoesThroughTheOperationsAndAFailureIsTold)
{
    using recordertest::Call;
    TempDir dir;
    fs::create_directories(dir.path() / "a/b");
    writeFile(dir.path() / "a/x", "x");
    writeFile(dir.path() / "a/b/y", "y");
    const filesafe::OwnedFd root(::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    {
        recordertest::CrashingFileOps ops;
        ops.failCall({Call::Unlink, {}, 0, EIO, "y"});
        const filesafe::Result<void> removed = filesafe::removeTreeAt(ops, root.get(), "a");
        EXPECT_FALSE(removed);
        EXPECT_EQ(removed.error().error, EIO);
        EXPECT_EQ(removed.error().component, "a/b/y") << "the failure names what stayed";
        EXPECT_TRUE(fs::exists(dir.path() / "a/b/y"));
    }
    recordertest::CrashingFileOps ops;
    const filesafe::Result<void> rest = filesafe::removeTreeAt(ops, root.get(), "a");
    EXPECT_TRUE(rest) << rest.error().message("");
    EXPECT_FALSE(fs::exists(dir.path() / "a"));
    std::vector<std::string> removed;
    for (const recordertest::Logged& e : ops.log())
        if (e.call == Call::Unlink)
            removed.push_back(fs::path(e.name).filename().string());
    for (const char* name : {"y", "b", "a"})
        EXPECT_NE(std::find(removed.begin(), removed.end(), name), removed.end()) << name << " not removed through them";
}

} // namespace

namespace {

// What stands at the name before a write of "content" that keeps a file
// already holding it.
struct StandingFile {
    const char* what;
    std::optional<std::string> content; // none: nothing there
    mode_t mode = 0644;
    std::optional<mode_t> asked; // the write's mode
    bool otherName = false;      // a hard link to it beside
    bool keepWhenSame = true;
    bool kept = false;           // the file is left as it is, not replaced
};

void PrintTo(const StandingFile& standing, std::ostream* out)
{
    *out << standing.what;
}

class KeepWhenSame : public ::testing::TestWithParam<StandingFile> {};

TEST_P(KeepWhenSame, OnlyAFileThatIsAlreadyWhatWouldBeWrittenIsKept)
{
    const StandingFile& standing = GetParam();
    const std::string content = "{\n    \"Name\": \"Study\"\n}\n";
    TempDir dir;
    const fs::path target = dir.path() / "dataset_description.json";
    filesafe::OwnedFd held; // the old file stays open, so its inode is not given to the new one
    if (standing.content) {
        writeFile(target, *standing.content, standing.mode);
        held = filesafe::OwnedFd(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
        if (standing.otherName)
            fs::create_hard_link(target, dir.path() / "other");
    }
    const ino_t before = inodeOf(target);
    const filesafe::OwnedFd folder(::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    recordertest::CrashingFileOps ops;
    filesafe::WriteOptions options;
    options.mode = standing.asked;
    options.keepWhenSame = standing.keepWhenSame;
    const filesafe::Result<void> written =
        filesafe::writeFileAtomicAt(ops, folder.get(), "dataset_description.json", content, options);
    ASSERT_TRUE(written) << written.error().message(dir.str());

    EXPECT_EQ(readFile(target), content);
    EXPECT_EQ(modeOf(target), standing.asked ? int(*standing.asked) : int(standing.mode));
    EXPECT_EQ(inodeOf(target) == before, standing.kept);
    const auto calls = ops.log();
    const auto syncs = [&](bool onFolder) {
        return std::count_if(calls.begin(), calls.end(), [&](const recordertest::Logged& e) {
            return e.call == recordertest::Call::Sync && e.onFolder == onFolder;
        });
    };
    EXPECT_EQ(syncs(false) > 0, !standing.kept) << "a file kept is not synced, one written is";
    // A kept file may be one whose earlier folder sync failed: it is told
    // written only once its folder is synced too.
    EXPECT_GE(syncs(true), 1) << "the folder is synced, kept or written";
    if (standing.otherName)
        EXPECT_EQ(readFile(dir.path() / "other"), *standing.content) << "the other name keeps what it had";
}

const std::string kSame = "{\n    \"Name\": \"Study\"\n}\n";

INSTANTIATE_TEST_SUITE_P(
    Standing, KeepWhenSame,
    ::testing::Values(StandingFile{"Same", kSame, 0644, {}, false, true, true},
                      StandingFile{"SameOfTheAskedMode", kSame, 0640, mode_t(0640), false, true, true},
                      StandingFile{"SameUnasked", kSame, 0644, {}, false, false, false},
                      StandingFile{"Nothing", std::nullopt, 0644, mode_t(0644), false, true, false},
                      StandingFile{"Differs", "{\n    \"Name\": \"Other\"\n}\n", 0644, {}, false, true, false},
                      StandingFile{"LongerWithTheSameStart", kSame + "\n", 0644, {}, false, true, false},
                      StandingFile{"ShorterWithTheSameStart", kSame.substr(0, 10), 0644, {}, false, true, false},
                      StandingFile{"Empty", "", 0644, {}, false, true, false},
                      StandingFile{"SameOfAnotherMode", kSame, 0600, mode_t(0644), false, true, false},
                      StandingFile{"SameWithAnotherName", kSame, 0644, {}, true, true, false}),
    [](const ::testing::TestParamInfo<StandingFile>& info) { return std::string(info.param.what); });

} // namespace
