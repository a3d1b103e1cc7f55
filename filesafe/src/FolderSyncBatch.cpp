/*
 * Puts off folder syncs so that a folder changed many times is synced once. fsync() on a folder
 * only notes it, under its device and inode, with a descriptor of the batch's own; syncFolders()
 * later syncs what was noted and reports the first failure. A file is still synced at once, and
 * the other operations go straight to `inner_`. `noted_` is shared between threads calling these
 * two, under `mutex_`.
 */
#include "filesafe/FolderSyncBatch.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>

namespace filesafe {

FolderSyncBatch::FolderSyncBatch(std::shared_ptr<FileOps> inner)
    : inner_(inner ? std::move(inner) : systemFileOps())
{
}

// Folders still noted here are closed without a sync, so syncFolders() has to be called first if
// their names must last.
FolderSyncBatch::~FolderSyncBatch()
{
    for (const Noted& folder : noted_)
        inner_->close(folder.fd);
}

int FolderSyncBatch::fsync(int fd)
{
    struct stat st {};
    // When fstat fails, the inner fsync meets the same descriptor and reports the failure itself.
    if (inner_->fstat(fd, st) != 0 || !S_ISDIR(st.st_mode))
        return inner_->fsync(fd);
    // Held from the search to the push_back, so that two threads cannot both miss a folder and
    // note it twice.
    std::lock_guard lock(mutex_);
    // The pair stays a sound key while the folder is noted: the open descriptor keeps its inode
    // from being given to another folder.
    const bool known = std::any_of(noted_.begin(), noted_.end(), [&st](const Noted& folder) {
        return folder.device == st.st_dev && folder.inode == st.st_ino;
    });
    // 0 here means noted, not yet durable.
    if (known)
        return 0;
    // A descriptor of its own: the caller closes its one when it is done.
    const int own = inner_->openAt(fd, ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    // With no descriptor to keep, the folder cannot wait and is synced now.
    if (own < 0)
        return inner_->fsync(fd);
    noted_.push_back({st.st_dev, st.st_ino, own});
    return 0;
}

Result<void> FolderSyncBatch::syncFolders()
{
    std::vector<Noted> folders;
    {
        // Taken out under the lock, synced without it: an fsync() that comes meanwhile starts the
        // next batch. A folder whose sync fails is not noted again.
        std::lock_guard lock(mutex_);
        folders.swap(noted_);
    }
    Error first;
    for (const Noted& folder : folders) {
        // One failure does not stop the rest: with EIO on the first folder and ENOSPC on the
        // third, all are tried and EIO is returned. EINVAL, a folder that cannot be synced, is no
        // failure. errno is read before close() can change it.
        if (inner_->fsync(folder.fd) != 0 && errno != EINVAL && !first.failed())
            first = Error(errno, {}, Error::Operation::SyncWritten);
        inner_->close(folder.fd);
    }
    if (first.failed())
        return first;
    return {};
}

int FolderSyncBatch::openAt(int dirfd, const std::string& name, int flags, mode_t mode)
{
    return inner_->openAt(dirfd, name, flags, mode);
}

int FolderSyncBatch::openBeneath(int dirfd, const std::string& relative, int flags)
{
    return inner_->openBeneath(dirfd, relative, flags);
}

int FolderSyncBatch::makeFolder(int dirfd, const std::string& name, mode_t mode)
{
    return inner_->makeFolder(dirfd, name, mode);
}

int FolderSyncBatch::statAt(int dirfd, const std::string& name, struct stat& st)
{
    return inner_->statAt(dirfd, name, st);
}

int FolderSyncBatch::fstat(int fd, struct stat& st)
{
    return inner_->fstat(fd, st);
}

int FolderSyncBatch::fstatfs(int fd, struct statfs& st)
{
    return inner_->fstatfs(fd, st);
}

int FolderSyncBatch::reopen(int pathFd, int flags)
{
    return inner_->reopen(pathFd, flags);
}

int FolderSyncBatch::createExclusive(int dirfd, const std::string& name)
{
    return inner_->createExclusive(dirfd, name);
}

int FolderSyncBatch::createUnnamed(int dirfd)
{
    return inner_->createUnnamed(dirfd);
}

int FolderSyncBatch::linkUnnamed(int fd, int dirfd, const std::string& name)
{
    return inner_->linkUnnamed(fd, dirfd, name);
}

ssize_t FolderSyncBatch::write(int fd, const void* data, size_t size)
{
    return inner_->write(fd, data, size);
}

ssize_t FolderSyncBatch::writev(int fd, const iovec* parts, int count)
{
    return inner_->writev(fd, parts, count);
}

ssize_t FolderSyncBatch::pread(int fd, void* data, size_t size, off_t offset)
{
    return inner_->pread(fd, data, size, offset);
}

int FolderSyncBatch::truncate(int fd, off_t size)
{
    return inner_->truncate(fd, size);
}

int FolderSyncBatch::setMode(int fd, mode_t mode)
{
    return inner_->setMode(fd, mode);
}

int FolderSyncBatch::lock(int fd)
{
    return inner_->lock(fd);
}

int FolderSyncBatch::lockHolder(int fd, short& type, pid_t& pid)
{
    return inner_->lockHolder(fd, type, pid);
}

// Never put off, even on a folder's descriptor.
int FolderSyncBatch::fdatasync(int fd)
{
    return inner_->fdatasync(fd);
}

void FolderSyncBatch::startWriteback(int fd, off_t from, off_t size)
{
    inner_->startWriteback(fd, from, size);
}

int FolderSyncBatch::renameBetween(int fromDir, const std::string& from, int toDir, const std::string& to,
                                   bool replace)
{
    return inner_->renameBetween(fromDir, from, toDir, to, replace);
}

int FolderSyncBatch::rename(int dirfd, const std::string& from, const std::string& to, bool replace)
{
    return inner_->rename(dirfd, from, to, replace);
}

int FolderSyncBatch::unlink(int dirfd, const std::string& name)
{
    return inner_->unlink(dirfd, name);
}

int FolderSyncBatch::removeFolder(int dirfd, const std::string& name)
{
    return inner_->removeFolder(dirfd, name);
}

int FolderSyncBatch::listNames(int dirfd, std::vector<std::string>& names)
{
    return inner_->listNames(dirfd, names);
}

// Closes the caller's descriptor only; a folder noted through it stays open under the batch's own.
int FolderSyncBatch::close(int fd)
{
    return inner_->close(fd);
}

} // namespace filesafe
