#include "filesafe/Trees.h"

#include "filesafe/OwnedFd.h"
#include "filesafe/RegularFile.h"
#include "filesafe/Walk.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filesafe {

namespace {

constexpr int kNoFollowFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool copyFile(FileOps& ops, int fromDir, const std::string& name, int toDir, const std::string& shown,
              CopyReport& report, int& err)
{
    const Result<RegularFile> opened = openRegularFileAt(ops, fromDir, name, O_RDONLY);
    if (!opened && (isNotRegular(opened.error()) || isMissing(opened.error()))) {
        report.skipped.push_back(shown);
        return true;
    }
    if (!opened) {
        err = opened.error().error;
        return false;
    }
    const RegularFile& in = *opened;
    OwnedFd out = createFileAt(ops, toDir, name, O_WRONLY, 0600, err);
    if (!out.valid())
        return false;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ops.pread(in.fd.get(), buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            return false;
        }
        if (n == 0)
            break;
        if (!writeAll(ops, out.get(), buffer, static_cast<std::size_t>(n), err))
            return false;
        at += n;
    }
    if (!out.close()) {
        err = errno;
        return false;
    }
    ++report.files;
    return true;
}

bool copyTree(FileOps& ops, int fromDir, const std::string& name, int toDir, const std::string& shown, int depth,
              CopyReport& report, int& err)
{
    struct stat st {};
    if (ops.statAt(fromDir, name, st) != 0) {
        err = errno;
        return false;
    }
    if (S_ISREG(st.st_mode))
        return copyFile(ops, fromDir, name, toDir, shown, report, err);
    if (!S_ISDIR(st.st_mode)) {
        report.skipped.push_back(shown);
        return true;
    }
    if (depth >= kMaxTreeDepth) {
        report.skipped.push_back(shown);
        return true;
    }
    // Opened without following: a folder swapped for a link since the look is skipped.
    const OwnedFd from(ops.openAt(fromDir, name, kNoFollowFolderFlags, 0));
    if (!from.valid()) {
        if (errno == ELOOP || errno == ENOTDIR) {
            report.skipped.push_back(shown);
            return true;
        }
        err = errno;
        return false;
    }
    if (ops.makeFolder(toDir, name, 0700) != 0) {
        err = errno;
        return false;
    }
    const OwnedFd to(ops.openAt(toDir, name, kNoFollowFolderFlags, 0));
    if (!to.valid()) {
        err = errno;
        return false;
    }
    std::vector<std::string> names;
    if (ops.listNames(from.get(), names) != 0) {
        err = errno;
        return false;
    }
    bool ok = true;
    for (const std::string& child : names)
        ok = copyTree(ops, from.get(), child, to.get(), shown + "/" + child, depth + 1, report, err) && ok;
    return ok;
}

bool removeTree(FileOps& ops, int dir, const std::string& name, int depth, int& err)
{
    if (ops.unlink(dir, name) == 0)
        return true;
    if (errno != EISDIR && errno != EPERM) {
        err = errno;
        return false;
    }
    if (depth >= kMaxTreeDepth) {
        err = ENAMETOOLONG;
        return false;
    }
    const OwnedFd folder(ops.openAt(dir, name, kNoFollowFolderFlags, 0));
    if (!folder.valid()) {
        err = errno;
        return false;
    }
    std::vector<std::string> names;
    if (ops.listNames(folder.get(), names) != 0) {
        err = errno;
        return false;
    }
    bool ok = true;
    for (const std::string& child : names)
        ok = removeTree(ops, folder.get(), child, depth + 1, err) && ok;
    if (ok && ops.removeFolder(dir, name) != 0) {
        err = errno;
        return false;
    }
    return ok;
}

} // namespace

bool copyTreeAt(FileOps& ops, int fromDir, const std::string& name, int toDir, CopyReport& report, int& err)
{
    if (!isSingleComponent(name)) {
        err = EINVAL;
        return false;
    }
    return copyTree(ops, fromDir, name, toDir, name, 0, report, err);
}

bool removeTreeAt(FileOps& ops, int dir, const std::string& name, int& err)
{
    if (!isSingleComponent(name)) {
        err = EINVAL;
        return false;
    }
    return removeTree(ops, dir, name, 0, err);
}

} // namespace filesafe
