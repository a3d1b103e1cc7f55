#include "app/SingleInstanceLock.h"

#include "TestSupport.h"
#include "filesafe/CrashingFileOps.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

using testsupport::readFile;
using testsupport::writeFile;
using Result = SingleInstanceLock::Result;

namespace {

std::string ownPidLine()
{
    return std::to_string(getpid()) + "\n";
}

int openDescriptorCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A user id that names no account here, and the line's words for its owner.
constexpr uid_t kNoAccount = 2000000000;
const char* const kNoAccountsOwner = "another user (uid 2000000000)";

// The file (or link) at a path as a user who is not root meets one that is not
// wholly theirs: it shows `owner` and the permission bits `mode`, and an open
// for what those bits do not allow fails with EACCES, so another user's file
// needs no second account. Writes to it are counted.
class SeenAsOwnedBy final : public filesafe::FileOps
{
public:
    SeenAsOwnedBy(const std::string& path, uid_t owner, mode_t mode)
        : owner(owner)
        , mode(mode)
    {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            device = st.st_dev;
            inode = st.st_ino;
        }
    }

    int statAt(int dirfd, const std::string& name, struct stat& st) override
    {
        return shown(FileOps::statAt(dirfd, name, st), st);
    }
    int fstat(int fd, struct stat& st) override { return shown(FileOps::fstat(fd, st), st); }
    int reopen(int pathFd, int flags) override
    {
        struct stat st {};
        if (FileOps::fstat(pathFd, st) == 0 && isIt(st) && !allows(flags)) {
            errno = EACCES;
            return -1;
        }
        return FileOps::reopen(pathFd, flags);
    }
    ssize_t write(int fd, const void* data, size_t size) override
    {
        written += onIt(fd);
        return FileOps::write(fd, data, size);
    }
    int truncate(int fd, off_t size) override
    {
        written += onIt(fd);
        return FileOps::truncate(fd, size);
    }
    int setMode(int fd, mode_t bits) override
    {
        written += onIt(fd);
        return FileOps::setMode(fd, bits);
    }

    int written = 0;

private:
    bool isIt(const struct stat& st) const { return st.st_dev == device && st.st_ino == inode; }
    bool onIt(int fd)
    {
        struct stat st {};
        return FileOps::fstat(fd, st) == 0 && isIt(st);
    }
    int shown(int rc, struct stat& st) const
    {
        if (rc == 0 && isIt(st)) {
            st.st_uid = owner;
            st.st_mode = (st.st_mode & S_IFMT) | mode;
        }
        return rc;
    }
    // The owner's bits for the owner, the others' for everyone else.
    bool allows(int flags) const
    {
        const mode_t bits = owner == ::geteuid() ? (mode >> 6) & 07 : mode & 07;
        const int access = flags & O_ACCMODE;
        const bool reads = access == O_RDONLY || access == O_RDWR;
        const bool writes = access == O_WRONLY || access == O_RDWR;
        return (!reads || (bits & 04)) && (!writes || (bits & 02));
    }

    uid_t owner;
    mode_t mode;
    dev_t device = 0;
    ino_t inode = 0;
};

// The lock's own calls failing: the lock itself, the look at who holds it
// once it is refused, or the look at the name once it is taken.
class LockFaults final : public filesafe::FileOps
{
public:
    int lock(int fd) override
    {
        locked = true;
        if (lockError == 0)
            return FileOps::lock(fd);
        errno = lockError;
        return -1;
    }
    int lockHolder(int fd, short& type, pid_t& pid) override
    {
        if (holderError == 0)
            return FileOps::lockHolder(fd, type, pid);
        errno = holderError;
        return -1;
    }
    int statAt(int dirfd, const std::string& name, struct stat& st) override
    {
        if (locked && statErrorAfterLock != 0) {
            errno = statErrorAfterLock;
            return -1;
        }
        return FileOps::statAt(dirfd, name, st);
    }

    int lockError = 0;
    int holderError = 0;
    int statErrorAfterLock = 0;

private:
    bool locked = false;
};

// A child process that holds the record lock on a file until told to end: a
// write lock as a copy of the application holds, or a read lock of another
// program, taken as the user `uid` when this process may become it. Only
// async-signal-safe calls after fork: the test process has other threads.
class LockingChild
{
public:
    explicit LockingChild(const std::string& path, short type = F_WRLCK, uid_t uid = geteuid())
    {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(release[1]);
            const bool reading = type == F_RDLCK;
            const int fd = reading ? open(path.c_str(), O_RDONLY) : open(path.c_str(), O_RDWR | O_CREAT, 0666);
            struct flock lock = {};
            lock.l_type = type;
            lock.l_whence = SEEK_SET;
            const char content[] = "child\n";
            char status = 0;
            const bool asUser = uid == geteuid() || (setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0);
            if (fd >= 0 && asUser && fcntl(fd, F_SETLK, &lock) == 0
                && (reading || (ftruncate(fd, 0) == 0 && write(fd, content, sizeof content - 1) == sizeof content - 1)))
                status = 1;
            (void)!write(ready[1], &status, 1);
            char byte;
            (void)!read(release[0], &byte, 1);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        releaseFd = release[1];
        char status = 0;
        locked = read(ready[0], &status, 1) == 1 && status == 1;
        close(ready[0]);
    }

    ~LockingChild() { end(); }

    void end()
    {
        if (pid <= 0)
            return;
        const char byte = 1;
        (void)!write(releaseFd, &byte, 1);
        close(releaseFd);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    bool locked = false;
    pid_t pid = -1;

private:
    int releaseFd = -1;
};

class SingleInstanceLockTest : public ::testing::Test
{
protected:
    std::string pathIn(const std::string& name) const { return dir.path().toStdString() + "/" + name; }

    QTemporaryDir dir;
    const std::string lockPath = pathIn("vantrel_gui.lock");
};

TEST_F(SingleInstanceLockTest, CreatesTheFileWithThePidAndRemovesItAtTheEnd)
{
    {
        SingleInstanceLock lock(lockPath);
        ASSERT_EQ(lock.tryLock(), Result::Held);
        EXPECT_EQ(readFile(lockPath), ownPidLine());
        // No other user can open it, so none can hold it with a lock of theirs.
        struct stat st {};
        ASSERT_EQ(::stat(lockPath.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    EXPECT_FALSE(std::filesystem::exists(lockPath));
}

TEST_F(SingleInstanceLockTest, StaleFileIsTakenOverAndRewritten)
{
    writeFile(lockPath, "99999999\nleft behind by a copy that crashed, longer than a pid\n");
    SingleInstanceLock lock(lockPath);
    ASSERT_EQ(lock.tryLock(), Result::Held);
    EXPECT_EQ(readFile(lockPath), ownPidLine());
}

TEST_F(SingleInstanceLockTest, LockHeldByAnotherProcessIsRefusedWithoutTouchingTheFile)
{
    LockingChild child(lockPath);
    ASSERT_TRUE(child.locked);

    const int descriptorsBefore = openDescriptorCount();
    {
        SingleInstanceLock lock(lockPath);
        EXPECT_EQ(lock.tryLock(), Result::AnotherCopyRuns);
        EXPECT_EQ(openDescriptorCount(), descriptorsBefore) << "the refused descriptor must be closed";
    }
    EXPECT_EQ(readFile(lockPath), "child\n") << "neither the refusal nor the destruction may touch the file";

    // The lock goes away with its holder.
    child.end();
    SingleInstanceLock lock(lockPath);
    EXPECT_EQ(lock.tryLock(), Result::Held);
    EXPECT_EQ(readFile(lockPath), ownPidLine());
}

// The lock belongs to the lock's own open of the file: reading the file by a
// descriptor of this process's own and closing it leaves it held.
TEST_F(SingleInstanceLockTest, TheLockOutlivesAnotherDescriptorOfTheFileClosedMeanwhile)
{
    SingleInstanceLock lock(lockPath);
    ASSERT_EQ(lock.tryLock(), Result::Held);
    EXPECT_EQ(readFile(lockPath), ownPidLine());
    LockingChild child(lockPath);
    EXPECT_FALSE(child.locked) << "another copy is still kept from running";
    child.end();
    EXPECT_EQ(readFile(lockPath), ownPidLine());
}

// A copy that held the file ends between this start's open of it and its
// lock, removing the name; or a copy starting meanwhile puts a new file there.
// The lock then taken is on a file no longer at the path: it is let go and the
// file at the path taken instead, so that another copy finds it held.
TEST_F(SingleInstanceLockTest, AFileRemovedOrReplacedBeforeItIsLockedIsNotTakenForTheLock)
{
    const struct {
        const char* what;
        std::function<void()> meanwhile;
    } races[] = {
        {"the name removed", [&] { std::filesystem::remove(lockPath); }},
        {"another file put at the name",
         [&] {
             const std::string made = pathIn("made-meanwhile");
             writeFile(made, "12345\n");
             ASSERT_EQ(::chmod(made.c_str(), 0600), 0);
             std::filesystem::rename(made, lockPath);
         }},
    };
    for (const auto& race : races) {
        SCOPED_TRACE(race.what);
        writeFile(lockPath, "99999999\n"); // left by a copy that ended
        ASSERT_EQ(::chmod(lockPath.c_str(), 0600), 0);
        auto ops = std::make_shared<recordertest::CrashingFileOps>();
        bool raced = false;
        ops->before(recordertest::Call::Lock, [&](const recordertest::Logged&) {
            if (!std::exchange(raced, true))
                race.meanwhile();
        });
        SingleInstanceLock lock(lockPath, ops);
        ASSERT_EQ(lock.tryLock(), Result::Held);
        ASSERT_TRUE(raced);
        EXPECT_EQ(readFile(lockPath), ownPidLine()) << "the file at the path is not the one held";
        LockingChild another(lockPath);
        EXPECT_FALSE(another.locked) << "another copy finds the path free";
    }
}

TEST_F(SingleInstanceLockTest, PathInAMissingDirectoryIsRefused)
{
    const std::string path = pathIn("missing/vantrel_gui.lock");
    SingleInstanceLock lock(path);
    EXPECT_EQ(lock.tryLock(), Result::Refused);
    EXPECT_EQ(lock.refusal(), "Cannot open the folder " + pathIn("missing") + ": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(pathIn("missing")));
}

// The lock's folder is writable by everyone: whatever another user puts at
// the path is neither written nor taken for a running copy, but told, with
// what to do; and the file stands as it was.
TEST_F(SingleInstanceLockTest, WhatElseStandsAtThePathIsToldAndNeverWritten)
{
    const std::string notes = pathIn("notes.txt");
    const std::string made = pathIn("made-by-the-start");
    const std::string removeIt = ". Remove it (or have an administrator remove it) and start the application again.";
    struct Plant {
        const char* what;
        std::function<void()> plant;
        std::string told;
        bool byRoot = false; // only root can give a file to another user
    };
    const Plant plants[] = {
        {"a hard link to the operator's notes", [&] { std::filesystem::create_hard_link(notes, lockPath); },
         lockPath + " has other names (hard links); nothing is read or written through them" + removeIt},
        {"a link to the operator's notes", [&] { std::filesystem::create_symlink(notes, lockPath); },
         lockPath + " is a link; nothing is read or written through it" + removeIt},
        {"a dangling link", [&] { std::filesystem::create_symlink(made, lockPath); },
         lockPath + " is a link; nothing is read or written through it" + removeIt},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(lockPath.c_str(), 0666), 0); },
         lockPath + " is not a regular file; it is not opened" + removeIt},
        {"a folder", [&] { std::filesystem::create_directory(lockPath); },
         lockPath + " is a folder, not a file" + removeIt},
        {"another user's file left by their copy",
         [&] {
             writeFile(lockPath, "4242\n");
             ASSERT_EQ(::chown(lockPath.c_str(), kNoAccount, kNoAccount), 0);
         },
         lockPath + " belongs to " + kNoAccountsOwner + "; it is not written. If no copy of the application runs as"
                    " that user, have them or an administrator remove it, then start the application again.",
         true},
    };
    bool passedOver = false;
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        if (plant.byRoot && geteuid() != 0) {
            passedOver = true;
            continue;
        }
        std::filesystem::remove_all(lockPath);
        writeFile(notes, "the operator's notes\n");
        plant.plant();
        struct stat before {};
        ASSERT_EQ(::lstat(lockPath.c_str(), &before), 0);
        {
            SingleInstanceLock lock(lockPath);
            EXPECT_EQ(lock.tryLock(), Result::Refused);
            EXPECT_EQ(lock.refusal(), plant.told);
        }
        EXPECT_EQ(readFile(notes), "the operator's notes\n");
        EXPECT_FALSE(std::filesystem::exists(made));
        struct stat after {};
        ASSERT_EQ(::lstat(lockPath.c_str(), &after), 0) << "the ending removes nothing it did not make";
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (S_ISREG(after.st_mode) && after.st_uid != geteuid())
            EXPECT_EQ(readFile(lockPath), "4242\n");
    }
    if (passedOver)
        GTEST_SKIP() << "another user's file is planted by root; the other plants were checked";
}

// Another user's file is looked at before anything is opened: in every mode,
// also one this user cannot open, it is told as theirs, by name where they
// have an account, with what to do, and it is neither written nor locked. So
// is anything else of theirs at the path; a file of this user's that it may
// not write is told with what to do.
TEST_F(SingleInstanceLockTest, WhatAnotherUserLeftAtThePathIsToldAsTheirsInEveryMode)
{
    ASSERT_EQ(::getpwuid(kNoAccount), nullptr) << "uid " << kNoAccount << " names an account here";
    const std::string theirFile = "; it is not written. If no copy of the application runs as that user, have them or"
                                  " an administrator remove it, then start the application again.";
    struct Case {
        std::string what;
        uid_t owner;
        mode_t mode;
        bool link;
        std::string told;
    };
    std::vector<Case> cases;
    for (const mode_t mode : {0600, 0644, 0666})
        cases.push_back({"another user's file, mode " + std::to_string(mode), kNoAccount, mode, false,
                         lockPath + " belongs to " + kNoAccountsOwner + theirFile});
    cases.push_back({"another user's link", kNoAccount, 0777, true,
                     lockPath + " is a link; nothing is read or written through it. It belongs to " + kNoAccountsOwner
                         + ": have them or an administrator remove it, then start the application again."});
    cases.push_back({"a file of this user's made read-only", geteuid(), 0400, false,
                     "Cannot open " + lockPath + ": Permission denied. Remove it (or have an administrator remove it)"
                                                 " and start the application again."});
    if (const passwd* nobody = ::getpwnam("nobody"); nobody && nobody->pw_uid != geteuid())
        cases.push_back({"the file of a user with an account", nobody->pw_uid, 0600, false,
                         lockPath + " belongs to another user, nobody (uid " + std::to_string(nobody->pw_uid) + ")"
                             + theirFile});

    const std::string notes = pathIn("notes.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(lockPath);
        writeFile(notes, "the operator's notes\n");
        if (c.link)
            std::filesystem::create_symlink(notes, lockPath);
        else
            writeFile(lockPath, "4242\n");
        auto ops = std::make_shared<SeenAsOwnedBy>(lockPath, c.owner, c.mode);
        {
            SingleInstanceLock lock(lockPath, ops);
            EXPECT_EQ(lock.tryLock(), Result::Refused);
            EXPECT_EQ(lock.refusal(), c.told);
        }
        EXPECT_EQ(ops->written, 0);
        EXPECT_EQ(readFile(c.link ? notes : lockPath), c.link ? "the operator's notes\n" : "4242\n");
        EXPECT_EQ(std::filesystem::is_symlink(lockPath), c.link) << "the ending removes nothing it did not make";
        if (!c.link) {
            LockingChild another(lockPath);
            EXPECT_TRUE(another.locked) << "no lock is left on it";
        }
    }
}

// Only a lock another open holds is a running copy's. A lock the file system
// refuses otherwise, a look at the holder that fails, or a look at the name
// once it is locked that fails is told as it is, never as a copy running.
TEST_F(SingleInstanceLockTest, AFailingLockIsToldAsItIsAndNotAsARunningCopy)
{
    struct Case {
        const char* what;
        int lockError;
        int holderError;
        int statErrorAfterLock;
        std::string told;
    };
    const Case cases[] = {
        {"no locks on the file system", ENOLCK, 0, 0, "Cannot lock " + lockPath + ": No locks available"},
        {"an I/O error at the lock", EIO, 0, 0, "Cannot lock " + lockPath + ": Input/output error"},
        {"the holder cannot be looked at (no locks)", EAGAIN, ENOLCK, 0,
         "Cannot lock " + lockPath + ": No locks available"},
        {"the holder cannot be looked at (I/O error)", EACCES, EIO, 0,
         "Cannot lock " + lockPath + ": Input/output error"},
        {"the name cannot be looked at once locked", 0, 0, EIO, "Cannot examine " + lockPath + ": Input/output error"},
    };
    for (const bool leftBehind : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (leftBehind ? ", a file left by an earlier copy" : ", no file"));
            std::filesystem::remove_all(lockPath);
            if (leftBehind) {
                writeFile(lockPath, "99999999\n");
                ASSERT_EQ(::chmod(lockPath.c_str(), 0600), 0);
            }
            auto ops = std::make_shared<LockFaults>();
            ops->lockError = c.lockError;
            ops->holderError = c.holderError;
            ops->statErrorAfterLock = c.statErrorAfterLock;
            SingleInstanceLock lock(lockPath, ops);
            EXPECT_EQ(lock.tryLock(), Result::Refused);
            EXPECT_EQ(lock.refusal(), c.told);
            if (leftBehind)
                EXPECT_EQ(readFile(lockPath), "99999999\n");
        }
    }
}

// A read lock is no copy's: another user who could open a file an earlier
// version left readable, and holds a read lock on it, is named, and the start
// is not told that a copy runs. Once that lock goes, the file is taken.
TEST_F(SingleInstanceLockTest, AnotherUsersReadLockIsToldAndNotTakenForARunningCopy)
{
    writeFile(lockPath, "99999999\n");
    ASSERT_EQ(::chmod(lockPath.c_str(), 0644), 0);
    LockingChild reader(lockPath, F_RDLCK, geteuid() == 0 ? 65534 : geteuid());
    ASSERT_TRUE(reader.locked);
    {
        SingleInstanceLock lock(lockPath);
        EXPECT_EQ(lock.tryLock(), Result::Refused);
        EXPECT_EQ(lock.refusal(), lockPath + " is held with a read lock by another program (process "
                                      + std::to_string(reader.pid)
                                      + "), not by a copy of the application. End that program, or remove the"
                                        " file, and start the application again.");
    }
    EXPECT_EQ(readFile(lockPath), "99999999\n");
    reader.end();
    SingleInstanceLock lock(lockPath);
    ASSERT_EQ(lock.tryLock(), Result::Held);
    EXPECT_EQ(readFile(lockPath), ownPidLine());
    struct stat st {};
    ASSERT_EQ(::stat(lockPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(SingleInstanceLockTest, EndingRemovesOnlyItsOwnFile)
{
    auto lock = std::make_unique<SingleInstanceLock>(lockPath);
    ASSERT_EQ(lock->tryLock(), Result::Held);
    // Someone else's file has taken the place of ours meanwhile.
    const std::string replacement = pathIn("replacement");
    writeFile(replacement, "not ours\n");
    std::filesystem::rename(replacement, lockPath);

    lock.reset();
    EXPECT_EQ(readFile(lockPath), "not ours\n");
}

} // namespace
