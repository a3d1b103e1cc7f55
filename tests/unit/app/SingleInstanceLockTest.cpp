#include "app/SingleInstanceLock.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

using testsupport::readFile;
using testsupport::writeFile;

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

// A child process that holds the record lock on a file until told to end.
// Only async-signal-safe calls after fork: the test process has other threads.
class LockingChild
{
public:
    explicit LockingChild(const std::string& path)
    {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(release[1]);
            const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            const char content[] = "child\n";
            char status = 0;
            if (fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 && ftruncate(fd, 0) == 0
                && write(fd, content, sizeof content - 1) == sizeof content - 1)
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

private:
    pid_t pid = -1;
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
        ASSERT_TRUE(lock.tryLock());
        EXPECT_EQ(readFile(lockPath), ownPidLine());
    }
    EXPECT_FALSE(std::filesystem::exists(lockPath));
}

TEST_F(SingleInstanceLockTest, StaleFileIsTakenOverAndRewritten)
{
    writeFile(lockPath, "99999999\nleft behind by a copy that crashed, longer than a pid\n");
    SingleInstanceLock lock(lockPath);
    ASSERT_TRUE(lock.tryLock());
    EXPECT_EQ(readFile(lockPath), ownPidLine());
}

TEST_F(SingleInstanceLockTest, LockHeldByAnotherProcessIsRefusedWithoutTouchingTheFile)
{
    LockingChild child(lockPath);
    ASSERT_TRUE(child.locked);

    const int descriptorsBefore = openDescriptorCount();
    {
        SingleInstanceLock lock(lockPath);
        EXPECT_FALSE(lock.tryLock());
        EXPECT_EQ(openDescriptorCount(), descriptorsBefore) << "the refused descriptor must be closed";
    }
    EXPECT_EQ(readFile(lockPath), "child\n") << "neither the refusal nor the destruction may touch the file";

    // The lock goes away with its holder.
    child.end();
    SingleInstanceLock lock(lockPath);
    EXPECT_TRUE(lock.tryLock());
    EXPECT_EQ(readFile(lockPath), ownPidLine());
}

// The lock belongs to the lock's own open of the file: reading the file by a
// descriptor of this process's own and closing it leaves it held.
TEST_F(SingleInstanceLockTest, TheLockOutlivesAnotherDescriptorOfTheFileClosedMeanwhile)
{
    SingleInstanceLock lock(lockPath);
    ASSERT_TRUE(lock.tryLock());
    EXPECT_EQ(readFile(lockPath), ownPidLine());
    LockingChild child(lockPath);
    EXPECT_FALSE(child.locked) << "another copy is still kept from running";
    child.end();
    EXPECT_EQ(readFile(lockPath), ownPidLine());
}

TEST_F(SingleInstanceLockTest, PathInAMissingDirectoryIsRefused)
{
    const std::string path = pathIn("missing/vantrel_gui.lock");
    SingleInstanceLock lock(path);
    EXPECT_FALSE(lock.tryLock());
    EXPECT_FALSE(std::filesystem::exists(pathIn("missing")));
}

TEST_F(SingleInstanceLockTest, SymlinkAtThePathIsRefusedAndItsTargetKept)
{
    const std::string target = pathIn("precious.txt");
    writeFile(target, "operator data\n");
    std::filesystem::create_symlink(target, lockPath);

    {
        SingleInstanceLock lock(lockPath);
        EXPECT_FALSE(lock.tryLock());
    }
    EXPECT_EQ(readFile(target), "operator data\n");
    EXPECT_TRUE(std::filesystem::is_symlink(lockPath));
}

TEST_F(SingleInstanceLockTest, OtherThanARegularFileIsRefused)
{
    const std::string directory = pathIn("a-directory");
    std::filesystem::create_directory(directory);
    const std::string fifo = pathIn("a-fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);

    for (const std::string& path : {directory, fifo}) {
        SingleInstanceLock lock(path);
        EXPECT_FALSE(lock.tryLock()) << path;
    }
    EXPECT_TRUE(std::filesystem::is_directory(directory));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(SingleInstanceLockTest, EndingRemovesOnlyItsOwnFile)
{
    auto lock = std::make_unique<SingleInstanceLock>(lockPath);
    ASSERT_TRUE(lock->tryLock());
    // Someone else's file has taken the place of ours meanwhile.
    const std::string replacement = pathIn("replacement");
    writeFile(replacement, "not ours\n");
    std::filesystem::rename(replacement, lockPath);

    lock.reset();
    EXPECT_EQ(readFile(lockPath), "not ours\n");
}

} // namespace
