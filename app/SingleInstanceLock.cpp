#include "app/SingleInstanceLock.h"

#include "filesafe/Error.h"
#include "filesafe/RegularFile.h"
#include "filesafe/SameFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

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

// Who owns what stands at the path, as the operator knows them: "another
// user, alice (uid 1001)", or "another user (uid 1001)" without an account.
std::string anotherUser(uid_t uid)
{
    const std::string number = "uid " + std::to_string(uid);
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name
        && *found->pw_name)
        return "another user, " + std::string(found->pw_name) + " (" + number + ")";
    return "another user (" + number + ")";
}

// Another user's file at the path, whatever its mode: neither opened for
// writing nor taken for a copy of ours, and only they or an administrator can
// remove it from a folder such as /var/lock.
std::string anotherUsersFile(const std::string& shown, uid_t owner)
{
    return shown + " belongs to " + anotherUser(owner)
        + "; it is not written. If no copy of the application runs as that user, have them or an administrator"
          " remove it, then start the application again.";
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
    if (filesafe::nameIsOpenFile(*ops, folder->fd(), name, file.get()))
        (void)folder->remove(name);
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
    filesafe::Result<filesafe::FolderOfFile> opened = filesafe::Root::openFolderOf(path, ops);
    if (!opened)
        return refuse(opened.error().message(filesafe::folderOfPath(path)));
    folder = std::move(opened->root);
    name = std::move(opened->name);
    const Result result = lockIn();
    if (result != Result::Held)
        folder.reset();
    return result;
}

SingleInstanceLock::Result SingleInstanceLock::lockIn()
{
    const auto told = [&](const filesafe::Error& error) { return error.message(folder->path()); };
    const std::string shown = folder->pathOf(name);

    for (int attempt = 0; attempt < kMaxLockAttempts; ++attempt) {
        // What stands at the name is looked at first: another user's file is
        // told as theirs in every mode, also one this user could not open.
        const filesafe::Result<struct stat> look = folder->status(name);
        const bool looked = look.ok();
        struct stat seen {};
        if (looked)
            seen = *look;
        const bool theirs = looked && seen.st_uid != ::geteuid();
        if (theirs && S_ISREG(seen.st_mode))
            return refuse(anotherUsersFile(shown, seen.st_uid));

        // Only a regular file with no other name is opened, and nothing that
        // is not one (a FIFO, a device) is opened at all.
        filesafe::OwnedFd candidate;
        filesafe::Result<filesafe::RegularFile> found = folder->openFile(name, O_RDWR);
        const filesafe::Error& opened = found.error();
        // Nothing at the name; a folder missing on the way fails as it did.
        if (!found && opened.component == name && filesafe::isMissing(opened)) {
            filesafe::Result<filesafe::OwnedFd> created = folder->createFile(name, O_RDWR, kLockFileMode);
            if (created.error().error == EEXIST)
                continue; // made by a copy starting at the same time, or planted: looked at again
            if (!created)
                return refuse(told(created.error()));
            candidate = std::move(*created);
        } else if (!found) {
            const bool planted = filesafe::isNotRegular(opened) || opened.error == EMLINK;
            if (planted && theirs)
                return refuse(told(opened) + ". It belongs to " + anotherUser(seen.st_uid)
                              + ": have them or an administrator remove it, then start the application again.");
            // A file of this user's that it may not write (one made read-only).
            const bool unwritable = opened.error == EACCES && looked && S_ISREG(seen.st_mode);
            return refuse(told(opened) + (planted || unwritable ? kRemoveIt : ""));
        } else {
            candidate = std::move(found->fd);
        }

        struct stat info {};
        if (ops->fstat(candidate.get(), info) != 0)
            return refuse(told({errno, name, Op::Examine}));
        // Put there since the look. Root opens another user's file too: it is
        // theirs, and neither written nor taken for a copy.
        if (info.st_uid != ::geteuid())
            return refuse(anotherUsersFile(shown, info.st_uid));
        if (ops->lock(candidate.get()) != 0) {
            const int err = errno;
            // Only a lock held by another open is a copy's; any other failure
            // (no locks on the file system, an I/O error) is told as it is.
            if (err != EAGAIN && err != EACCES)
                return refuse(told({err, name, Op::Lock}));
            short holder = F_UNLCK;
            pid_t holderPid = -1;
            if (ops->lockHolder(candidate.get(), holder, holderPid) != 0)
                return refuse(told({errno, name, Op::Lock}));
            if (holder == F_UNLCK)
                continue; // let go meanwhile
            if (holder == F_WRLCK)
                return Result::AnotherCopyRuns;
            // A copy of the application only ever holds it with a write lock.
            return refuse(shown + " is held with a read lock by another program"
                          + (holderPid > 0 ? " (process " + std::to_string(holderPid) + ")" : std::string())
                          + ", not by a copy of the application. End that program, or remove the file, and start"
                            " the application again.");
        }
        // Removed or replaced by the copy that held it: the stale lock goes with candidate.
        const filesafe::Result<struct stat> named = folder->status(name);
        if (!named) {
            if (named.error().error == ENOENT)
                continue;
            return refuse(told(named.error()));
        }
        if (!filesafe::sameFile(info, *named))
            continue;

        char text[32];
        const int length = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
        // The lock is what counts; failing to record the pid does not undo it.
        (void)!ops->truncate(candidate.get(), 0);
        (void)!ops->setMode(candidate.get(), kLockFileMode); // one a copy of an earlier version left
        (void)filesafe::writeAll(*ops, candidate.get(), text, static_cast<size_t>(length));
        (void)!ops->fsync(candidate.get());
        file = std::move(candidate);
        return Result::Held;
    }
    return Result::AnotherCopyRuns;
}
