// What the repair may take for a part the recording began under the name its
// note gave: only an empty regular file of this user that no one holds locked.
#include "../../../vantrel/src/fiff/RecordingPartRemoval.h"
#include "filesafe/CrashingFileOps.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vantrel::detail;
using recordertest::Call;
using recordertest::CrashingFileOps;
namespace fs = std::filesystem;

namespace {

// How often `call` went through the operations.
long Calls(const CrashingFileOps& ops, Call call)
{
    // Kept in a local so that both iterators passed to the count come from the same vector.
    const std::vector<recordertest::Logged> log = ops.log();
    return std::count_if(log.begin(), log.end(), [call](const recordertest::Logged& e) { return e.call == call; });
}

// The part `name` removed from `folder`, held as the repair holds the chosen folder.
filesafe::Result<PartRemoval> RemoveUnwrittenIn(filesafe::FileOps& ops, const std::string& folder,
                                                const std::string& name)
{
    // The root takes a shared pointer, but `ops` belongs to the caller, often as a local of the
    // test; the empty deleter keeps the root from destroying it. `ops` must therefore outlive
    // `root`, which it does because `root` ends with this call.
    const filesafe::Root root
        = filesafe::Root::open(folder, false, std::shared_ptr<filesafe::FileOps>(&ops, [](auto*) {})).value();
    return removeUnwrittenPartAt(root, name);
}

// Takes a write lock on the file at `path` and returns the descriptor that carries it. The lock
// belongs to this open file description, not to the process, so it conflicts with a lock tried
// through another open of the file even within this one test program. It lasts while the
// descriptor is open: the caller keeps it until the removal has been tried, then closes it.
int LockedByAnother(const std::string& path)
{
    // Opened for writing too, since a write lock needs a writable descriptor.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // The zeroed fields matter: a start and length of 0 cover the whole file however long it
    // grows, and this kind of lock requires a process id of 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // Does not wait: a conflicting lock, or a failed open above, shows as -1 here and fails the
    // test.
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    return fd;
}

} // namespace

TEST(RecordingPartRemoval, OnlyAnEmptyUnlockedFileOfThisUserIsRemoved)
{
    struct Case {
        const char* name;
        std::function<int(const std::string& at, const std::string& dir)> plant; // a descriptor to hold, or -1
        bool removed;
    };
    const Case cases[] = {
        {"an empty file, as the recording begins a part",
         [](const std::string& at, const std::string&) { std::ofstream{at}; return -1; }, true},
        {"a file holding bytes",
         [](const std::string& at, const std::string&) { std::ofstream{at} << "data"; return -1; }, false},
        {"an empty file someone holds locked",
         [](const std::string& at, const std::string&) { std::ofstream{at}; return LockedByAnother(at); }, false},
        {"a link to an empty file",
         [](const std::string& at, const std::string& dir) {
             // The target is itself empty, unlocked and this user's, so a check that followed the
             // link would accept it.
             std::ofstream{dir + "/target"};
             fs::create_symlink(dir + "/target", at);
             return -1;
         },
         false},
        {"a folder", [](const std::string& at, const std::string&) { fs::create_directory(at); return -1; }, false},
        {"a pipe", [](const std::string& at, const std::string&) { ::mkfifo(at.c_str(), 0600); return -1; }, false},
        {"nothing", [](const std::string&, const std::string&) { return -1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        const std::string at = folder + "/sweep_raw-1.fif";
        const int held = c.plant(at, folder);
        // New for each case, so the counts below start at zero; the planting bypasses it and adds
        // nothing to them.
        CrashingFileOps ops;
        const filesafe::Result<PartRemoval> removal = RemoveUnwrittenIn(ops, folder, "sweep_raw-1.fif");
        // Keeping the file is a successful answer, not an error, even when the name does not
        // exist.
        ASSERT_TRUE(removal) << removal.error().message({});
        EXPECT_EQ(*removal, c.removed ? PartRemoval::Removed : PartRemoval::Kept);
        // The link's own status is read, so a link counts as present whatever it points to. With
        // nothing planted, `removed` is false and the name must still be absent.
        EXPECT_EQ(fs::exists(fs::symlink_status(at)), !c.removed && std::string(c.name) != "nothing");
        EXPECT_EQ(Calls(ops, Call::Unlink), c.removed ? 1 : 0);
        // An unlink is durable once its folder is synced, so a removal needs one sync and a kept
        // file none.
        EXPECT_EQ(Calls(ops, Call::Sync), c.removed ? 1 : 0) << "the removal is not on the disk";
        if (std::string(c.name) == "a link to an empty file")
            EXPECT_TRUE(fs::exists(folder + "/target"));
        if (held >= 0)
            ::close(held);
    }
}

// A colleague's empty file at the name stays.
TEST(RecordingPartRemoval, AnotherUsersEmptyFileStays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give a file to another user";
    QTemporaryDir dir;
    const std::string at = dir.path().toStdString() + "/sweep_raw-1.fif";
    std::ofstream{at};
    // Ownership is now all that sets this file apart from the empty one that is removed above.
    ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
    CrashingFileOps ops;
    const filesafe::Result<PartRemoval> removal = RemoveUnwrittenIn(ops, dir.path().toStdString(), "sweep_raw-1.fif");
    ASSERT_TRUE(removal) << removal.error().message({});
    EXPECT_EQ(*removal, PartRemoval::Kept);
    EXPECT_TRUE(fs::exists(at));
    EXPECT_EQ(Calls(ops, Call::Unlink), 0);
}

// The lock is taken through the operations, so what they answer decides: a
// holder they report keeps the file, a file system they say keeps no locks
// does not.
TEST(RecordingPartRemoval, TheLockTheOperationsReportDecides)
{
    const struct {
        const char* name;
        int err;
        bool removed;
    } cases[] = {
        {"another holds it", EAGAIN, false},
        {"the file system keeps no locks", ENOLCK, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const std::string at = dir.path().toStdString() + "/sweep_raw-1.fif";
        std::ofstream{at};
        CrashingFileOps ops;
        // Nobody really holds a lock on the file, so the two cases differ in the reported error
        // alone.
        ops.failCall(recordertest::CallFault::always(Call::Lock, c.err));
        const filesafe::Result<PartRemoval> removal =
            RemoveUnwrittenIn(ops, dir.path().toStdString(), "sweep_raw-1.fif");
        ASSERT_TRUE(removal) << removal.error().message({});
        EXPECT_EQ(*removal, c.removed ? PartRemoval::Removed : PartRemoval::Kept);
        EXPECT_EQ(fs::exists(at), !c.removed);
    }
}
