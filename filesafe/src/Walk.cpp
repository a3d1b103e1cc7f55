#include "filesafe/Walk.h"
#include "FileSafetyInternals.h"


#include <atomic>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filesafe {

namespace {

// Folders passed through: a path-only descriptor needs no read permission
// and can only be walked from.
constexpr int kPassFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// A folder made and removed again by someone else while this walk makes it
// is tried again, this often.
constexpr int kAttemptsPerComponent = 8;

std::atomic<bool> perComponentOnly{false};

// The components of `relative`; false with the one that leads out.
bool splitComponents(const std::string& relative, std::vector<std::string>& parts, std::string& outward)
{
    if (!relative.empty() && relative.front() == '/') {
        outward = relative;
        return false;
    }
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t slash = relative.find('/', start);
        const std::size_t end = slash == std::string::npos ? relative.size() : slash;
        const std::string part = relative.substr(start, end - start);
        if (part == "..") {
            outward = part;
            return false;
        }
        if (!part.empty() && part != ".")
            parts.push_back(part);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return true;
}

std::string joined(const std::vector<std::string>& parts, std::size_t count)
{
    std::string path;
    for (std::size_t i = 0; i < count; ++i)
        path += (i ? "/" : "") + parts[i];
    return path;
}

// Why `name` in `dir` is no folder to enter: a link (ELOOP), something else
// (ENOTDIR), or the open's own error.
int whyNotAFolder(FileOps& ops, int dir, const std::string& name, int openErr)
{
    struct stat st {};
    if (ops.statAt(dir, name, st) == 0) {
        if (S_ISLNK(st.st_mode))
            return ELOOP;
        if (!S_ISDIR(st.st_mode))
            return ENOTDIR;
    }
    return openErr;
}

} // namespace

Result<void> syncMadeFolder(FileOps& ops, int dir, const std::string& name, const std::string& shown)
{
    const int fd = ops.openAt(dir, name, kFolderFlags, 0);
    if (fd < 0) {
        if (errno == EACCES)
            return {};
        return Error{errno, shown, Error::Operation::Sync};
    }
    const OwnedFd held(fd);
    if (ops.fsync(held.get()) != 0 && errno != EINVAL)
        return Error{errno, shown, Error::Operation::Sync};
    return {};
}

void forcePerComponentWalk(bool force)
{
    perComponentOnly.store(force, std::memory_order_relaxed);
}

bool isSingleComponent(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

Result<OwnedFd> walkBeneath(FileOps& ops, int root, const std::string& relative, bool create, mode_t mode)
{
    using Op = Error::Operation;
    std::vector<std::string> parts;
    std::string outward;
    if (!splitComponents(relative, parts, outward))
        return Error{EXDEV, outward, Op::OpenFolder};
    if (parts.empty()) {
        OwnedFd same(ops.openAt(root, ".", kFolderFlags, 0));
        if (!same.valid())
            return Error{errno, "", Op::OpenFolder};
        return same;
    }
    if (!perComponentOnly.load(std::memory_order_relaxed)) {
        if (OwnedFd once(ops.openBeneath(root, joined(parts, parts.size()), kFolderFlags)); once.valid())
            return once;
    }
    // One component at a time: to make what is missing, to name what stopped
    // it, and where the kernel has no openat2.
    OwnedFd current;
    int at = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const int flags = (i + 1 == parts.size() ? kFolderFlags : kPassFlags) | O_NOFOLLOW;
        int fd = -1;
        int err = ENOENT;
        for (int attempt = 0; fd < 0 && attempt < kAttemptsPerComponent; ++attempt) {
            fd = ops.openAt(at, part, flags, 0);
            if (fd >= 0)
                break;
            err = errno;
            if (err != ENOENT || !create)
                break;
            if (ops.makeFolder(at, part, mode) == 0) {
                if (const Result<void> synced = syncMadeFolder(ops, at, ".", joined(parts, i)); !synced)
                    return synced.error();
            } else if (errno != EEXIST) {
                return Error{errno, joined(parts, i + 1), Op::MakeFolder};
            }
            // What stands there now is checked as anything found would be.
        }
        if (fd < 0)
            return Error{whyNotAFolder(ops, at, part, err), joined(parts, i + 1), Op::OpenFolder};
        current = OwnedFd(fd);
        at = current.get();
    }
    return current;
}

Result<OwnedFd> createFileAt(FileOps& ops, int dir, const std::string& name, int flags, mode_t mode)
{
    if (!isSingleComponent(name))
        return Error(EINVAL, name, Error::Operation::CreateFile);
    OwnedFd fd(ops.openAt(dir, name, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
    if (!fd.valid())
        return Error(errno, name, Error::Operation::CreateFile);
    return fd;
}

} // namespace filesafe
