#include "app/SingleInstanceLock.h"

#include "filesafe/Error.h"
#include "filesafe/RegularFile.h"
#include "filesafe/SameFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace {

using Op = filesafe::Error::Operation;

// A removed-and-recreated lock file can make the inode we locked stale; a few
// retries cover every honest race between starting and ending copies.
constexpr int kMaxLockAttempts = 10;

// No other user needs to open the file: one that could would be able to hold
// a read lock of theirs on it and keep every copy from starting.
constexpr mode_t kLockFileMode = 0600;

// What the operator does about anything else standing at the path.
constexpr const char* kRemoveIt = ". Remove it (or have an administrator remove it) and start the application again.";

// Whether a write lock (a running copy's) or only a read lock holds the file
// open at `fd` that could not be locked: the first conflicting lock's type, or
// F_UNLCK when none is seen (it went meanwhile).
struct Holder {
    short type = F_UNLCK;
    pid_t pid = -1; // -1: not known (a lock of an open file description)
};

Holder holderOf(int fd)
{
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    Holder holder;
    if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
        holder.type = probe.l_type;
        holder.pid = probe.l_pid > 0 ? probe.l_pid : -1;
    }
    return holder;
}

} // namespace

SingleInstanceLock::SingleInstanceLock(std::string path, std::shared_ptr<filesafe::FileOps> ops)
    : path(std::move(path))
    , ops(ops ? std::move(ops) : filesafe::systemFileOps())
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (!file.valid())
        return;
    // Removed while still locked: a copy starting meanwhile either fails on our lock
    // or, once we unlock, notices that its file is no longer the one at the path.
    if (filesafe::nameIsOpenFile(*ops, folder.fd(), name, file.get()))
        (void)folder.remove(name);
    file.reset(); // and with it the lock
}

SingleInstanceLock::Result SingleInstanceLock::refuse(std::string why)
{
    refusal_ = std::move(why);
    return Result::Refused;
}

SingleInstanceLock::Result SingleInstanceLock::tryLock()
{
    if (file.valid())
        return Result::Held;
    refusal_.clear();
    // The folder of the path is the one chosen for it (a link there, as
    // /var/lock often is, followed once); the file in it is not. It is held
    // only with the lock.
    filesafe::FolderOfFile opened = filesafe::Root::openFolderOf(path, ops);
    folder = std::move(opened.root);
    name = std::move(opened.name);
    if (!folder.valid())
        return refuse(folder.error().message(folder.path()));
    const Result result = lockIn();
    if (result != Result::Held)
        folder = filesafe::Root();
    return result;
}

SingleInstanceLock::Result SingleInstanceLock::lockIn()
{
    const auto told = [&](const filesafe::Error& error) { return error.message(folder.path()); };

    for (int attempt = 0; attempt < kMaxLockAttempts; ++attempt) {
        // Only a regular file with no other name is opened, and nothing that
        // is not one (a FIFO, a device) is opened at all.
        filesafe::OwnedFd candidate;
        filesafe::Result<filesafe::RegularFile> found = folder.openFile(name, O_RDWR);
        const filesafe::Error& opened = found.error();
        // Nothing at the name; a folder missing on the way fails as it did.
        if (!found && opened.component == name && filesafe::isMissing(opened)) {
            filesafe::Result<filesafe::OwnedFd> created = folder.createFile(name, O_RDWR, kLockFileMode);
            if (created.error().error == EEXIST)
                continue; // made by a copy starting at the same time, or planted: looked at again
            if (!created)
                return refuse(told(created.error()));
            candidate = std::move(*created);
        } else if (!found) {
            const bool planted = filesafe::isNotRegular(opened) || opened.error == EMLINK;
            return refuse(told(opened) + (planted ? kRemoveIt : ""));
        } else {
            candidate = std::move(found->fd);
        }

        struct stat info {};
        if (ops->fstat(candidate.get(), info) != 0)
            return refuse(told({errno, name, Op::Examine}));
        // Root opens another user's file too: it is theirs, and neither written nor taken for a copy.
        if (info.st_uid != ::geteuid())
            return refuse(folder.pathOf(name) + " belongs to another user (uid " + std::to_string(info.st_uid)
                          + "); it is not written. If no copy of the application runs as that user, have them or"
                            " an administrator remove it, then start the application again.");
        if (ops->lock(candidate.get()) != 0) {
            const int err = errno;
            if (err != EAGAIN && err != EACCES)
                return refuse(told({err, name, Op::Lock}));
            const Holder holder = holderOf(candidate.get());
            if (holder.type == F_UNLCK)
                continue; // let go meanwhile
            if (holder.type == F_WRLCK)
                return Result::AnotherCopyRuns;
            // A copy of the application only ever holds it with a write lock.
            return refuse(folder.pathOf(name) + " is held with a read lock by another program"
                          + (holder.pid > 0 ? " (process " + std::to_string(holder.pid) + ")" : std::string())
                          + ", not by a copy of the application. End that program, or remove the file, and start"
                            " the application again.");
        }
        if (!filesafe::nameIsOpenFile(*ops, folder.fd(), name, candidate.get()))
            continue; // removed or replaced by the copy that held it; the stale lock goes with candidate

        char text[32];
        const int length = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
        // The lock is what counts; failing to record the pid does not undo it.
        (void)!::ftruncate(candidate.get(), 0);
        (void)!ops->setMode(candidate.get(), kLockFileMode); // one a copy of an earlier version left
        (void)filesafe::writeAll(*ops, candidate.get(), text, static_cast<size_t>(length));
        (void)!ops->fsync(candidate.get());
        file = std::move(candidate);
        return Result::Held;
    }
    return Result::AnotherCopyRuns;
}
