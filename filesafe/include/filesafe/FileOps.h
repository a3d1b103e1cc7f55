#pragma once
// The system calls by which file safety reaches the disk beneath a held folder.
// The system's own by default; a test puts one of its own in their place to
// fail one call, record the syncs or stop at a chosen step.

#include "filesafe/Error.h"
#include "filesafe/Result.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace filesafe {

class FileOps {
public:
    virtual ~FileOps();

    // Each returns what the system call does: a descriptor or 0 on success, -1
    // with errno on failure.

    // `name` opened in `dirfd` with `flags` (and `mode` for a new file).
    virtual int openAt(int dirfd, const std::string& name, int flags, mode_t mode);
    // `relative` opened beneath `dirfd` in one call, no link anywhere and
    // nothing outside `dirfd` (openat2); -1 with ENOSYS where the kernel has none.
    virtual int openBeneath(int dirfd, const std::string& relative, int flags);
    // The folder `name` made in `dirfd` (`mode` less the umask).
    virtual int makeFolder(int dirfd, const std::string& name, mode_t mode);
    // The status of `name` in `dirfd`, a link there not followed.
    virtual int statAt(int dirfd, const std::string& name, struct stat& st);
    // The status of the file open at `fd` (also a path-only descriptor, O_PATH).
    virtual int fstat(int fd, struct stat& st);
    // The status of the file system holding the file open at `fd`.
    virtual int fstatfs(int fd, struct statfs& st);
    // The very file the path-only descriptor `pathFd` (O_PATH) refers to,
    // opened anew with `flags`, whatever its name names by now: a reader looks
    // at the file first and opens only what it looked at. Through
    // /proc/self/fd; -1 with ENOSYS where there is no /proc.
    virtual int reopen(int pathFd, int flags);
    // A new file at `name`, for reading and writing; fails when anything stands there.
    virtual int createExclusive(int dirfd, const std::string& name);
    // A new file in `dirfd` with no name yet (O_TMPFILE), for reading and writing;
    // -1 with EOPNOTSUPP (or EISDIR, EINVAL) where the file system has none.
    virtual int createUnnamed(int dirfd);
    // Gives the unnamed file at `fd` the name `name`; fails when anything stands there.
    virtual int linkUnnamed(int fd, int dirfd, const std::string& name);
    virtual ssize_t write(int fd, const void* data, size_t size);
    virtual ssize_t writev(int fd, const iovec* parts, int count);
    // Up to `size` bytes of the file at `fd` from `offset`; fewer at its end.
    virtual ssize_t pread(int fd, void* data, size_t size, off_t offset);
    // Cuts or extends the file at `fd` to `size` and puts its offset there.
    virtual int truncate(int fd, off_t size);
    // Gives the file at `fd` the permission bits `mode`.
    virtual int setMode(int fd, mode_t mode);
    // The write lock a writer holds on its file for as long as it writes it
    // (bound to this open of the file); fails with EAGAIN while another holds it.
    // On a file open for reading only, the read lock a clean-up holds while it
    // takes a leftover.
    virtual int lock(int fd);
    // The first lock of another open of the file at `fd` that keeps a write
    // lock of it from being taken: its type in `type` (F_UNLCK: none, it
    // went) and its process in `pid` (-1: not known, as for a lock of an
    // open file description).
    virtual int lockHolder(int fd, short& type, pid_t& pid);
    virtual int fsync(int fd);
    virtual int fdatasync(int fd);
    // Starts writing a range back to the disk without waiting; a hint only.
    virtual void startWriteback(int fd, off_t from, off_t size);
    // Renames `from` in `fromDir` to `to` in `toDir`; without `replace` it fails
    // when `to` exists.
    virtual int renameBetween(int fromDir, const std::string& from, int toDir, const std::string& to, bool replace);
    // The same within `dirfd`.
    virtual int rename(int dirfd, const std::string& from, const std::string& to, bool replace);
    virtual int unlink(int dirfd, const std::string& name);
    // Removes the empty folder `name` in `dirfd`.
    virtual int removeFolder(int dirfd, const std::string& name);
    // Appends the names in the folder open at `dirfd` to `names`, "." and ".."
    // left out (listNamesAt).
    virtual int listNames(int dirfd, std::vector<std::string>& names);
    virtual int close(int fd);
};

// What writeAll did: the bytes written, also when it stopped short, and why it
// stopped (Operation Write, no component: the caller names the file).
struct [[nodiscard]] Written {
    size_t bytes = 0;
    Result<void> result;

    bool ok() const { return result.ok(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return result.error(); }
};

// Writes all of `size` bytes to `fd` through `ops`, going on after a short or
// interrupted write; fails with the write's errno, or EIO when one takes
// nothing (it never will, and sets no errno).
Written writeAll(FileOps& ops, int fd, const void* data, size_t size);

// The system's operations, shared by every root that is given none.
std::shared_ptr<FileOps> systemFileOps();

// Whether a failed createUnnamed means the file system cannot make unnamed files.
bool noUnnamedFiles(int err);
// Whether a failed lock means the file system (a network share) keeps no locks.
bool noFileLocks(int err);

} // namespace filesafe
