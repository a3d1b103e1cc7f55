#include "fiff/RecordingPartRemoval.h"

#include "filesafe/OwnedFd.h"
#include "filesafe/SameFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel::detail {

namespace {

// The name still names the file held at `fd`: it goes, and the folder is synced.
PartRemoval unlinkIfStill(RecordingFileOps& ops, int dirfd, const std::string& name, int fd, std::string& error)
{
    if (!filesafe::nameIsOpenFile(ops, dirfd, name, fd))
        return PartRemoval::Kept;
    if (ops.unlink(dirfd, name) != 0) {
        const int err = errno;
        error = "cannot remove " + name + ": " + std::strerror(err);
        return PartRemoval::Failed;
    }
    if (ops.fsync(dirfd) != 0) {
        const int err = errno;
        error = "cannot remove " + name + " on the disk: " + std::strerror(err);
        return PartRemoval::Failed;
    }
    return PartRemoval::Removed;
}

} // namespace

PartRemoval removeProvenPart(RecordingFileOps& ops, int dirfd, const std::string& name, int fd, std::string& error)
{
    return unlinkIfStill(ops, dirfd, name, fd, error);
}

PartRemoval removeUnwrittenPart(RecordingFileOps& ops, int dirfd, const std::string& name, std::string& error)
{
    // Never through a link, never waiting on a pipe planted at the name.
    const filesafe::OwnedFd fd(::openat(dirfd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0
        || st.st_uid != ::geteuid())
        return PartRemoval::Kept;
    if (ops.lock(fd.get()) != 0 && !noFileLocks(errno))
        return PartRemoval::Kept; // someone holds it: it is theirs
    if (::fstat(fd.get(), &st) != 0 || st.st_size != 0)
        return PartRemoval::Kept;
    return unlinkIfStill(ops, dirfd, name, fd.get(), error);
}

PartRemoval removeUnwrittenPartAt(RecordingFileOps& ops, const std::string& path, std::string& error)
{
    const std::filesystem::path p(path);
    const std::string folder = p.parent_path().empty() ? std::string(".") : p.parent_path().string();
    const int dirfd = ops.openFolder(folder);
    if (dirfd < 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            return PartRemoval::Kept;
        error = "cannot open " + folder + ": " + std::strerror(err);
        return PartRemoval::Failed;
    }
    const PartRemoval removal = removeUnwrittenPart(ops, dirfd, p.filename().string(), error);
    ops.close(dirfd);
    return removal;
}

} // namespace Vantrel::detail
