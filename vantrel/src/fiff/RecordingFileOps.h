#pragma once
// Every operation by which a recording changes what is on disk (its parts, its
// note, its side files, their folders) goes through one of these, relative to a folder held
// open: the system's own, or in tests one that stops at a chosen operation and
// shows what a kill or a power cut at that instant leaves. Reading (listing a
// folder, a file's identity) is not an operation here: it changes nothing.

#include "vantrel/Export.h"

#include <sys/types.h>
#include <sys/uio.h>

#include <chrono>
#include <memory>
#include <string>

namespace filesafe {
struct BeneathFailure;
}

namespace Vantrel::detail {

class VANTREL_API RecordingFileOps {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~RecordingFileOps();

    // Each returns what the system call does: a descriptor or 0 on success, -1
    // with errno on failure.

    // A folder held open for the operations below, by its path: the layer's own.
    virtual int openFolder(const std::string& path);
    // The folder `relative` beneath the folder held open at `rootfd` (the one the
    // operator chose), resolved without following any link, missing folders made
    // with `create` (filesafe::openFolderBeneath); -1 with `failure` naming the
    // component that stopped it.
    virtual int openFolderBeneath(int rootfd, const std::string& relative, bool create,
                                  filesafe::BeneathFailure& failure);
    // A new file in `dirfd` with no name yet (O_TMPFILE), for reading and writing;
    // -1 with EOPNOTSUPP (or EISDIR, EINVAL) where the file system has none.
    virtual int createUnnamed(int dirfd);
    // A new file at `name`, for reading and writing; fails when anything stands there.
    virtual int createExclusive(int dirfd, const std::string& name);
    // Gives the unnamed file at `fd` the name `name`; fails when anything stands there.
    virtual int linkUnnamed(int fd, int dirfd, const std::string& name);
    // The write lock a writer holds on its file for as long as it writes it
    // (bound to this open of the file); fails with EAGAIN while another holds it.
    virtual int lock(int fd);
    virtual ssize_t write(int fd, const void* data, size_t size);
    virtual ssize_t writev(int fd, const iovec* parts, int count);
    virtual int truncate(int fd, off_t size);
    // Gives the file at `fd` the permission bits `mode`.
    virtual int setMode(int fd, mode_t mode);
    virtual int fsync(int fd);
    virtual int fdatasync(int fd);
    // Starts writing a range back to the disk without waiting; a hint only.
    virtual void startWriteback(int fd, off_t from, off_t size);
    // Renames within `dirfd`; without `replace` it fails when `to` exists.
    virtual int rename(int dirfd, const std::string& from, const std::string& to, bool replace);
    virtual int unlink(int dirfd, const std::string& name);
    virtual int close(int fd);
    // The time that decides when written data are made durable.
    virtual Clock::time_point now();
};

// The system's operations, shared by every recording that is given none.
std::shared_ptr<RecordingFileOps> systemRecordingFileOps();

// Whether a failed createUnnamed means the file system cannot make unnamed files.
bool noUnnamedFiles(int err);
// Whether a failed lock means the file system (a network share) keeps no locks.
bool noFileLocks(int err);

} // namespace Vantrel::detail
