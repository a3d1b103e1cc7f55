/*
 * Copies or removes a whole folder tree, working from open folder descriptors and single names
 * rather than long paths. Both entry points check that the name is a single component, then
 * recurse: a child is reached through its parent's descriptor, while a slash-joined path is
 * carried along for reports only. Copying takes regular files and folders, lists anything else as
 * skipped, and shares one report through the recursion. Removing tries unlink first and descends
 * only when the error may mean a folder. In both, a failing child does not stop its siblings.
 */
#include "filesafe/Trees.h"
#include "FileSafetyInternals.h"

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

using Op = Error::Operation;

constexpr int kNoFollowFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The failure of the step `operation` on `shown`, errno its error.
Error failedAt(const std::string& shown, Op operation, int err = errno)
{
    // The default `err` is read from errno at each call, so nothing that may change errno can come
    // between the failing step and the call.
    return {err, shown, operation};
}

Result<void> copyFile(FileOps& ops, int fromDir, const std::string& name, int toDir, const std::string& shown,
                      CopyReport& report)
{
    const Result<RegularFile> opened = openRegularFileAt(ops, fromDir, name, O_RDONLY);
    // A file that vanished or changed type since copyTree looked at it is skipped, not failed.
    if (!opened && (isNotRegular(opened.error()) || isMissing(opened.error()))) {
        report.skipped.push_back(shown);
        return {};
    }
    if (!opened)
        return failedAt(shown, Op::OpenFile, opened.error().error);
    const RegularFile& in = *opened;
    Result<OwnedFd> out = createFileAt(ops, toDir, name, O_WRONLY, 0600);
    if (!out)
        return failedAt(shown, Op::CreateFile, out.error().error);
    char buffer[65536];
    // With full reads, a 100000-byte file gives 65536 bytes at 0, then 34464 at 65536; the next
    // read returns 0 and ends the loop.
    for (off_t at = 0;;) {
        const ssize_t n = ops.pread(in.fd.get(), buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failedAt(shown, Op::Read);
        if (n == 0)
            break;
        if (const Written written = writeAll(ops, out->get(), buffer, static_cast<std::size_t>(n)); !written)
            return failedAt(shown, Op::Write, written.error().error);
        at += n;
    }
    // Some file systems report a failed write only at close, so the file is counted after this
    // succeeds.
    if (!out->close())
        return failedAt(shown, Op::Write);
    ++report.files;
    return {};
}

Result<void> copyTree(FileOps& ops, int fromDir, const std::string& name, int toDir, const std::string& shown,
                      int depth, CopyReport& report)
{
    struct stat st {};
    if (ops.statAt(fromDir, name, st) != 0)
        return failedAt(shown, Op::Examine);
    if (S_ISREG(st.st_mode))
        return copyFile(ops, fromDir, name, toDir, shown, report);
    if (!S_ISDIR(st.st_mode)) {
        report.skipped.push_back(shown);
        return {};
    }
    // Too deep a folder is skipped without an error, so a successful result can still be an
    // incomplete copy; `skipped` tells.
    if (depth >= kMaxTreeDepth) {
        report.skipped.push_back(shown);
        return {};
    }
    // Opened without following: a folder swapped for a link since the look is skipped.
    const OwnedFd from(ops.openAt(fromDir, name, kNoFollowFolderFlags, 0));
    if (!from.valid()) {
        if (errno == ELOOP || errno == ENOTDIR) {
            report.skipped.push_back(shown);
            return {};
        }
        return failedAt(shown, Op::OpenFolder);
    }
    if (ops.makeFolder(toDir, name, 0700) != 0)
        return failedAt(shown, Op::MakeFolder);
    const OwnedFd to(ops.openAt(toDir, name, kNoFollowFolderFlags, 0));
    if (!to.valid())
        return failedAt(shown, Op::OpenFolder);
    std::vector<std::string> names;
    if (ops.listNames(from.get(), names) != 0)
        return failedAt(shown, Op::List);
    Result<void> copied;
    // When a and c of the children a, b, c fail, b is still copied and c's error is returned.
    for (const std::string& child : names)
        if (Result<void> one = copyTree(ops, from.get(), child, to.get(), shown + "/" + child, depth + 1, report); !one)
            copied = std::move(one);
    return copied;
}

Result<void> removeTree(FileOps& ops, int dir, const std::string& name, const std::string& shown, int depth)
{
    if (ops.unlink(dir, name) == 0)
        return {};
    // Linux answers EISDIR for unlink on a folder, POSIX names EPERM; other errors end here.
    if (errno != EISDIR && errno != EPERM)
        return failedAt(shown, Op::Remove);
    if (depth >= kMaxTreeDepth)
        return failedAt(shown, Op::Remove, ENAMETOOLONG);
    const OwnedFd folder(ops.openAt(dir, name, kNoFollowFolderFlags, 0));
    if (!folder.valid())
        return failedAt(shown, Op::OpenFolder);
    std::vector<std::string> names;
    if (ops.listNames(folder.get(), names) != 0)
        return failedAt(shown, Op::List);
    Result<void> removed;
    for (const std::string& child : names)
        if (Result<void> one = removeTree(ops, folder.get(), child, shown + "/" + child, depth + 1); !one)
            removed = std::move(one);
    // The folder goes only once its children have; otherwise the child's error is kept.
    if (removed && ops.removeFolder(dir, name) != 0)
        return failedAt(shown, Op::Remove);
    return removed;
}

} // namespace

CopyReport copyTreeAt(FileOps& ops, int fromDir, const std::string& name, int toDir)
{
    CopyReport report;
    if (!isSingleComponent(name))
        report.result = failedAt(name, Op::OpenFile, EINVAL);
    else
        report.result = copyTree(ops, fromDir, name, toDir, name, 0, report);
    return report;
}

Result<void> removeTreeAt(FileOps& ops, int dir, const std::string& name)
{
    if (!isSingleComponent(name))
        return failedAt(name, Op::Remove, EINVAL);
    return removeTree(ops, dir, name, name, 0);
}

} // namespace filesafe
