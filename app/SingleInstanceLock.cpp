#include "app/SingleInstanceLock.h"

#include "filesafe/FileOps.h"
#include "filesafe/SameFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace {

// A removed-and-recreated lock file can make the inode we locked stale; a few
// retries cover every honest race between starting and ending copies.
constexpr int kMaxLockAttempts = 10;

// Whether path still names the file open at fd (it may have been removed or
// replaced by the previous holder between our open and our lock).
bool pathNamesOpenFile(const std::string& path, int fd)
{
    struct stat open = {};
    struct stat named = {};
    if (fstat(fd, &open) != 0 || lstat(path.c_str(), &named) != 0)
        return false;
    return filesafe::sameFile(open, named);
}

} // namespace

SingleInstanceLock::SingleInstanceLock(std::string path)
    : path(std::move(path))
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (fd == -1)
        return;
    // Removed while still locked: a copy starting meanwhile either fails on our lock
    // or, once we unlock, notices that its file is no longer the one at the path.
    if (pathNamesOpenFile(path, fd))
        unlink(path.c_str());
    close(fd); // and with it the lock
    fd = -1;
}

bool SingleInstanceLock::tryLock()
{
    if (fd != -1)
        return true;

    for (int attempt = 0; attempt < kMaxLockAttempts; ++attempt) {
        // No following of symlinks: a link planted at the path must not make us
        // truncate whatever file it points to.
        const int candidate = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (candidate == -1)
            return false;

        struct stat info = {};
        if (fstat(candidate, &info) != 0 || !S_ISREG(info.st_mode) || filesafe::systemFileOps()->lock(candidate) != 0) {
            close(candidate);
            return false;
        }
        if (!pathNamesOpenFile(path, candidate)) {
            close(candidate); // also drops the lock on the stale file
            continue;
        }

        char text[32];
        const int length = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
        // The lock is what counts; failing to record the pid does not undo it.
        (void)!ftruncate(candidate, 0);
        (void)!write(candidate, text, static_cast<size_t>(length));
        (void)!fsync(candidate);
        fd = candidate;
        return true;
    }
    return false;
}
