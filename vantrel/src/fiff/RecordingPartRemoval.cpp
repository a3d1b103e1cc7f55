#include "fiff/RecordingPartRemoval.h"

#include "filesafe/OwnedFd.h"
#include "filesafe/RegularFile.h"
#include "filesafe/SameFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel::detail {

namespace {

// The name still names the file held at `fd`: it goes, and the folder is synced.
filesafe::Result<PartRemoval> unlinkIfStill(const filesafe::Root& folder, const std::string& name, int fd)
{
    using Op = filesafe::Error::Operation;
    filesafe::FileOps& ops = folder.ops();
    if (!filesafe::nameIsOpenFile(ops, folder.fd(), name, fd))
        return PartRemoval::Kept;
    if (const filesafe::Result<void> removed = folder.remove(name); !removed) {
        const int err = removed.error().error;
        return filesafe::Error(err, name, Op::Remove).toldAs("cannot remove " + name + ": " + std::strerror(err));
    }
    if (ops.fsync(folder.fd()) != 0) {
        const int err = errno;
        return filesafe::Error(err, {}, Op::Sync)
            .toldAs("cannot remove " + name + " on the disk: " + std::strerror(err));
    }
    return PartRemoval::Removed;
}

} // namespace

filesafe::Result<PartRemoval> removeProvenPart(const filesafe::Root& folder, const std::string& name, int fd)
{
    return unlinkIfStill(folder, name, fd);
}

filesafe::Result<PartRemoval> removeUnwrittenPart(const filesafe::Root& folder, const std::string& name)
{
    filesafe::FileOps& ops = folder.ops();
    // Never through a link, never a pipe or device planted at the name, never a
    // file with other names: none of these is the part the recording began.
    const filesafe::Result<filesafe::RegularFile> f
        = filesafe::openRegularFileAt(ops, folder.fd(), name, O_RDWR, filesafe::OtherNames::Refused);
    if (!f || f->st.st_size != 0 || f->st.st_uid != ::geteuid())
        return PartRemoval::Kept;
    const int fd = f->fd.get();
    if (ops.lock(fd) != 0 && !filesafe::noFileLocks(errno))
        return PartRemoval::Kept; // someone holds it: it is theirs
    struct stat st {};
    if (ops.fstat(fd, st) != 0 || st.st_size != 0)
        return PartRemoval::Kept;
    return unlinkIfStill(folder, name, fd);
}

filesafe::Result<PartRemoval> removeUnwrittenPartAt(const filesafe::Root& root, const std::string& relative)
{
    const filesafe::Result<filesafe::FolderOfFile> parent = root.openParent(relative);
    if (!parent) {
        const filesafe::Error& failure = parent.error();
        if (failure.error == ENOENT)
            return PartRemoval::Kept;
        return failure.toldAs(failure.message(root.path()));
    }
    return removeUnwrittenPart(parent->root, parent->name);
}

} // namespace Vantrel::detail
