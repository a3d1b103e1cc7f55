/*
 * Carries file operations out as system calls, failures told by a negative return with errno set;
 * helpers that give a Result have their error put back into errno. Names are resolved against a
 * folder descriptor the caller holds. A new file can start unnamed, be filled by writeAll, then
 * gain a name through linkUnnamed and its final one through rename. The predicates at the end tell
 * callers which errno values mean a missing feature, so that they take another way.
 */
#include "filesafe/FileOps.h"
#include "FileSafetyInternals.h"
#include "RenameNoReplace.h"

#include "Listing.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace filesafe {

namespace {

// Cleared once the kernel answers that it has no openat2 (before 5.6).
std::atomic<bool> haveOpenat2{true};

// "/proc/self/fd/<fd>": the file open at `fd` by a name that leads to it alone.
std::string procSelfFd(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

FileOps::~FileOps() = default;

int FileOps::openAt(int dirfd, const std::string& name, int flags, mode_t mode)
{
    for (;;) {
        const int fd = ::openat(dirfd, name.c_str(), flags, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

int FileOps::openBeneath(int dirfd, const std::string& relative, int flags)
{
    // Answers ENOSYS without another system call once the kernel has refused. Relaxed order is
    // enough: a thread that still sees the old value only makes one more refused call.
    if (!haveOpenat2.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    open_how how{};
    how.flags = static_cast<__u64>(flags);
    // A link at any component fails with ELOOP and a path leading out of `dirfd` with EXDEV, the
    // two values Error::message has lines for.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const int fd = retryOpenBeneath(
        [&] { return static_cast<int>(::syscall(SYS_openat2, dirfd, relative.c_str(), &how, sizeof how)); });
    if (fd < 0 && errno == ENOSYS)
        haveOpenat2.store(false, std::memory_order_relaxed);
    return fd;
}

int retryOpenBeneath(const std::function<int()>& attempt)
{
    // Only EAGAIN is counted, so a lasting one ends after kOpenBeneathAttempts tries and reaches
    // the caller; interruptions are retried without limit.
    int eagain = 0;
    for (;;) {
        const int fd = attempt();
        if (fd >= 0)
            return fd;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN && ++eagain < kOpenBeneathAttempts)
            continue;
        return fd;
    }
}

int FileOps::makeFolder(int dirfd, const std::string& name, mode_t mode)
{
    return ::mkdirat(dirfd, name.c_str(), mode);
}

int FileOps::statAt(int dirfd, const std::string& name, struct stat& st)
{
    return ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
}

int FileOps::fstat(int fd, struct stat& st)
{
    return ::fstat(fd, &st);
}

int FileOps::fstatfs(int fd, struct statfs& st)
{
    return ::fstatfs(fd, &st);
}

int FileOps::reopen(int pathFd, int flags)
{
    // The magic link is followed to the file itself: never with O_NOFOLLOW.
    const int fd = openAt(AT_FDCWD, procSelfFd(pathFd), flags & ~O_NOFOLLOW, 0);
    // ENOENT here may mean that /proc is not mounted, not that the file is gone; ENOSYS lets the
    // caller tell the two apart.
    if (fd < 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
        errno = ENOSYS;
    return fd;
}

int FileOps::createExclusive(int dirfd, const std::string& name)
{
    return openAt(dirfd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
}

int FileOps::createUnnamed(int dirfd)
{
    // O_EXCL is left out on purpose: with O_TMPFILE it would forbid linkUnnamed from giving the
    // file a name later.
    return ::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
}

int FileOps::linkUnnamed(int fd, int dirfd, const std::string& name)
{
    // Through /proc: linking by the descriptor itself (AT_EMPTY_PATH) needs a privilege.
    const std::string self = procSelfFd(fd);
    // Without AT_SYMLINK_FOLLOW the link in /proc would be taken instead of the file. An existing
    // `name` is not replaced but gives EEXIST, on which the atomic write tries a fresh name.
    if (::linkat(AT_FDCWD, self.c_str(), dirfd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0)
        return -1;
    return ::linkat(fd, "", dirfd, name.c_str(), AT_EMPTY_PATH); // no /proc: with the privilege, if given
}

ssize_t FileOps::write(int fd, const void* data, size_t size)
{
    return ::write(fd, data, size);
}

ssize_t FileOps::writev(int fd, const iovec* parts, int count)
{
    return ::writev(fd, parts, count);
}

ssize_t FileOps::pread(int fd, void* data, size_t size, off_t offset)
{
    return ::pread(fd, data, size, offset);
}

int FileOps::truncate(int fd, off_t size)
{
    // ftruncate leaves the file position alone. Cut from 100 bytes to 40 with the position still
    // at 100, the next write would leave 60 zero bytes between.
    return ::ftruncate(fd, size) == 0 && ::lseek(fd, size, SEEK_SET) >= 0 ? 0 : -1;
}

int FileOps::setMode(int fd, mode_t mode)
{
    return ::fchmod(fd, mode);
}

int FileOps::lock(int fd)
{
    const int access = ::fcntl(fd, F_GETFL);
    if (access < 0)
        return -1;
    struct flock lock {};
    // The kernel grants a write lock only on a descriptor open for writing. The read lock a
    // clean-up takes on its read-only descriptor still conflicts with a writer's lock, though two
    // clean-ups can hold theirs together.
    lock.l_type = (access & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // the whole file
    for (;;) {
        // Does not wait: a conflicting lock gives EAGAIN or EACCES. The lock belongs to the open
        // file description, so closing another descriptor of the same file, opened separately,
        // does not drop it.
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

int FileOps::lockHolder(int fd, short& type, pid_t& pid)
{
    struct flock probe {};
    // A write lock conflicts with both kinds, so the probe finds readers and writers alike.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0)
        return -1;
    type = probe.l_type;
    // An open file description lock has no owning process and reports -1, so `type` can show a
    // lock while `pid` stays -1.
    pid = probe.l_type != F_UNLCK && probe.l_pid > 0 ? probe.l_pid : -1;
    return 0;
}

int FileOps::fsync(int fd)
{
    return ::fsync(fd);
}

int FileOps::fdatasync(int fd)
{
    return ::fdatasync(fd);
}

// Only a hint to begin writing early: its result is dropped and it makes nothing durable, so fsync
// or fdatasync is still needed.
void FileOps::startWriteback(int fd, off_t from, off_t size)
{
#if defined(__linux__)
    ::sync_file_range(fd, from, size, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)from, (void)size;
#endif
}

int FileOps::renameBetween(int fromDir, const std::string& from, int toDir, const std::string& to, bool replace)
{
    if (replace)
        return ::renameat(fromDir, from.c_str(), toDir, to.c_str());
    if (const Result<void> renamed = renameNoReplaceAt(fromDir, from, toDir, to); !renamed) {
        errno = renamed.error().error;
        return -1;
    }
    return 0;
}

int FileOps::rename(int dirfd, const std::string& from, const std::string& to, bool replace)
{
    return renameBetween(dirfd, from, dirfd, to, replace);
}

int FileOps::unlink(int dirfd, const std::string& name)
{
    return ::unlinkat(dirfd, name.c_str(), 0);
}

int FileOps::removeFolder(int dirfd, const std::string& name)
{
    return ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
}

int FileOps::listNames(int dirfd, std::vector<std::string>& names)
{
    if (const Result<void> listed = listNamesAt(dirfd, names); !listed) {
        errno = listed.error().error;
        return -1;
    }
    return 0;
}

int FileOps::close(int fd)
{
    // Not retried on EINTR: Linux has released the number by then, and a second close could hit a
    // file another thread just opened.
    return ::close(fd);
}

Written writeAll(FileOps& ops, int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    Written written;
    // A short write continues where it stopped: of 10 bytes with 4 taken, the next call offers 6
    // from offset 4. Size 0 succeeds without a call.
    while (written.bytes < size) {
        const ssize_t n = ops.write(fd, bytes + written.bytes, size - written.bytes);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and would loop forever, so it becomes EIO; `bytes`
        // still tells how much was written before.
        if (n <= 0) {
            written.result = Error(n < 0 ? errno : EIO, {}, Error::Operation::Write);
            break;
        }
        written.bytes += static_cast<size_t>(n);
    }
    return written;
}

std::shared_ptr<FileOps> systemFileOps()
{
    static const auto ops = std::make_shared<FileOps>();
    return ops;
}

bool noUnnamedFiles(int err)
{
    // EISDIR comes from kernels that do not know O_TMPFILE and see a folder opened for writing.
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

bool noFileLocks(int err)
{
    // On these a writer goes on unlocked, and removeLeftovers judges by the file's age instead.
    return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL;
}

} // namespace filesafe
