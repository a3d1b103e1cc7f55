#pragma once
// The folder syncs of one save that replaces several files, made once per
// folder. Every step goes through the operations it wraps, as ever, and each
// file is still synced before it takes its name; but a folder sync is only
// noted, and syncFolders() then syncs each folder noted once. A writer in
// between thinks its folder synced: the save is told done only once
// syncFolders() succeeded. A power cut before it takes back the new names of
// the save together, none of their contents.

#include "filesafe/Error.h"
#include "filesafe/FileOps.h"
#include "filesafe/Result.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace filesafe {

class FolderSyncBatch final : public FileOps {
public:
    // Works through `inner` (the system's when null).
    explicit FolderSyncBatch(std::shared_ptr<FileOps> inner);
    ~FolderSyncBatch() override;
    FolderSyncBatch(const FolderSyncBatch&) = delete;
    FolderSyncBatch& operator=(const FolderSyncBatch&) = delete;

    // Syncs each folder noted since the last call once, in the order first
    // noted, through the wrapped operations. The first failure (a folder that
    // cannot be synced, EINVAL aside, as every folder sync takes it) as
    // SyncWritten; the rest are synced all the same.
    Result<void> syncFolders();

    // A folder is noted (held open on a descriptor of its own until synced);
    // a file is synced at once. A folder that cannot be held is synced at once.
    int fsync(int fd) override;

    int openAt(int dirfd, const std::string& name, int flags, mode_t mode) override;
    int openBeneath(int dirfd, const std::string& relative, int flags) override;
    int makeFolder(int dirfd, const std::string& name, mode_t mode) override;
    int statAt(int dirfd, const std::string& name, struct stat& st) override;
    int fstat(int fd, struct stat& st) override;
    int fstatfs(int fd, struct statfs& st) override;
    int reopen(int pathFd, int flags) override;
    int createExclusive(int dirfd, const std::string& name) override;
    int createUnnamed(int dirfd) override;
    int linkUnnamed(int fd, int dirfd, const std::string& name) override;
    ssize_t write(int fd, const void* data, size_t size) override;
    ssize_t writev(int fd, const iovec* parts, int count) override;
    ssize_t pread(int fd, void* data, size_t size, off_t offset) override;
    int truncate(int fd, off_t size) override;
    int setMode(int fd, mode_t mode) override;
    int lock(int fd) override;
    int lockHolder(int fd, short& type, pid_t& pid) override;
    int fdatasync(int fd) override;
    void startWriteback(int fd, off_t from, off_t size) override;
    int renameBetween(int fromDir, const std::string& from, int toDir, const std::string& to, bool replace) override;
    int rename(int dirfd, const std::string& from, const std::string& to, bool replace) override;
    int unlink(int dirfd, const std::string& name) override;
    int removeFolder(int dirfd, const std::string& name) override;
    int listNames(int dirfd, std::vector<std::string>& names) override;
    int close(int fd) override;

private:
    struct Noted {
        dev_t device;
        ino_t inode;
        int fd; // of its own, closed once synced
    };

    std::shared_ptr<FileOps> inner_;
    std::mutex mutex_;
    std::vector<Noted> noted_;
};

} // namespace filesafe
