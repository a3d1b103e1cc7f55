#include "filesafe/RegularFile.h"

#include "filesafe/SameFile.h"
#include "filesafe/Walk.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace filesafe {

namespace {

// `name` as given names it in the error; a step that failed without an errno
// still fails (EIO).
Error refused(int err, const std::string& name, mode_t type = 0)
{
    Error error{err ? err : EIO, name, Error::Operation::OpenFile};
    error.type = type;
    return error;
}

// Why the status `st` is no file to open: a link (ELOOP), a folder (EISDIR),
// a FIFO, socket or device (ENXIO); 0 for a regular file.
int whyNotRegular(const struct stat& st)
{
    if (S_ISREG(st.st_mode))
        return 0;
    return S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
}

// Looks at the name by a path-only descriptor, which opens nothing of the file
// (a FIFO is never waited on, a device never opened), checks type and names on
// it, and only then opens the file it looked at, whatever the name names by
// now. The open cannot block, and its descriptor is checked to be that file.
Result<RegularFile> openAt(FileOps& ops, int dir, const std::string& name, int access, bool followLink,
                           OtherNames otherNames)
{
    const OwnedFd looked(ops.openAt(dir, name, O_PATH | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW), 0));
    if (!looked.valid())
        return refused(errno, name); // ELOOP too: a chosen name that is a loop of links
    struct stat seen {};
    if (ops.fstat(looked.get(), seen) != 0)
        return refused(errno, name);
    if (const int why = whyNotRegular(seen))
        return refused(why, name, seen.st_mode & S_IFMT);
    const auto hasOtherNames = [otherNames](const struct stat& st) {
        return otherNames == OtherNames::Refused && st.st_nlink > 1;
    };
    if (hasOtherNames(seen))
        return refused(EMLINK, name);
    RegularFile f;
    f.fd = OwnedFd(ops.reopen(looked.get(), access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!f.fd.valid())
        return refused(errno, name);
    if (ops.fstat(f.fd.get(), f.st) != 0)
        return refused(errno, name);
    if (!S_ISREG(f.st.st_mode) || !sameFile(f.st, seen))
        return refused(ENXIO, name); // changed during the open
    if (hasOtherNames(f.st)) // named again since the look
        return refused(EMLINK, name);
    // Reads and writes wait as they do on any file.
    const int flags = ::fcntl(f.fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(f.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return f;
}

} // namespace

bool isMissing(const Error& refused)
{
    return refused.error == ENOENT || refused.error == ENOTDIR;
}

bool isNotRegular(const Error& refused)
{
    return refused.error == ELOOP || refused.error == EISDIR || refused.error == ENXIO;
}

Result<RegularFile> openRegularFileAt(FileOps& ops, int dir, const std::string& name, int access)
{
    return openRegularFileAt(ops, dir, name, access, OtherNames::Allowed);
}

Result<RegularFile> openRegularFileAt(FileOps& ops, int dir, const std::string& name, int access,
                                      OtherNames otherNames)
{
    if (!isSingleComponent(name))
        return refused(EINVAL, name);
    return openAt(ops, dir, name, access, false, otherNames);
}

Result<RegularFile> openChosenFile(FileOps& ops, const std::string& path, int access)
{
    if (path.empty())
        return refused(ENOENT, path);
    return openAt(ops, AT_FDCWD, path, access, true, OtherNames::Allowed);
}

Result<RegularFile> openChosenFileAt(FileOps& ops, int dir, const std::string& name, int access)
{
    if (!isSingleComponent(name))
        return refused(EINVAL, name);
    return openAt(ops, dir, name, access, true, OtherNames::Allowed);
}

Result<std::string> readWhole(FileOps& ops, int fd, const struct stat& st, std::size_t limit)
{
    const Error tooLarge{EFBIG, {}, Error::Operation::Read};
    if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > limit)
        return tooLarge;
    std::string whole;
    whole.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ops.pread(fd, chunk, sizeof chunk, static_cast<off_t>(whole.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error{errno, {}, Error::Operation::Read};
        if (n == 0)
            break;
        // A file that grew since its size was taken is held to the same limit.
        if (whole.size() + static_cast<std::size_t>(n) > limit)
            return tooLarge;
        whole.append(chunk, static_cast<std::size_t>(n));
    }
    return whole;
}

} // namespace filesafe
