#include "RenameNoReplace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filesafe {

namespace {

int kernelRename(int fromDir, const char* from, int toDir, const char* to)
{
    return ::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE);
}

std::atomic<NoReplaceRenameCall> renameCall{&kernelRename};

bool sameFile(int dirA, const char* a, int dirB, const char* b)
{
    struct stat sa {}, sb {};
    return ::fstatat(dirA, a, &sa, AT_SYMLINK_NOFOLLOW) == 0 && ::fstatat(dirB, b, &sb, AT_SYMLINK_NOFOLLOW) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

void setNoReplaceRenameCall(NoReplaceRenameCall call)
{
    renameCall.store(call ? call : &kernelRename);
}

Result<void> renameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to)
{
    const auto failed = [&](int err) { return Error(err, err == EEXIST ? to : from, Error::Operation::Rename); };
    if (renameCall.load()(fromDir, from.c_str(), toDir, to.c_str()) == 0)
        return {};
    if (errno != EINVAL)
        return failed(errno);
    // No flag here. The link names the file itself (a link as the link, never
    // its target) and fails when `to` is taken, so nothing there is replaced.
    if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0)
        return failed(errno);
    // The old name goes only while it still names what was linked; otherwise the
    // new name is taken back and nothing has moved.
    if (!sameFile(fromDir, from.c_str(), toDir, to.c_str())) {
        ::unlinkat(toDir, to.c_str(), 0);
        return failed(EBUSY);
    }
    if (::unlinkat(fromDir, from.c_str(), 0) != 0) {
        const int err = errno;
        ::unlinkat(toDir, to.c_str(), 0);
        return failed(err);
    }
    return {};
}

} // namespace filesafe
