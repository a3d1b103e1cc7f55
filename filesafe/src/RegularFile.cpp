#include "filesafe/RegularFile.h"

#include "filesafe/Walk.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace filesafe {

namespace {

using Status = RegularFile::Status;

RegularFile refused(Status status, int err, const struct stat& st = {})
{
    RegularFile f;
    f.status = status;
    f.err = err;
    f.st = st;
    return f;
}

// Looks at the name first, so that a FIFO or a device is never opened; the open
// that follows cannot block and its descriptor is checked again.
RegularFile openAt(FileOps& ops, int dir, const std::string& name, int access, bool followLink)
{
    struct stat named {};
    const int looked = followLink ? ::fstatat(dir, name.c_str(), &named, 0) : ops.statAt(dir, name, named);
    if (looked != 0) {
        const int err = errno;
        return refused(err == ENOENT || err == ENOTDIR ? Status::Missing : Status::Failed, err);
    }
    if (S_ISLNK(named.st_mode))
        return refused(Status::NotRegular, ELOOP, named);
    if (S_ISDIR(named.st_mode))
        return refused(Status::NotRegular, EISDIR, named);
    if (!S_ISREG(named.st_mode))
        return refused(Status::NotRegular, 0, named);
    RegularFile f;
    f.fd = OwnedFd(ops.openAt(dir, name, access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW), 0));
    if (!f.fd.valid()) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            return refused(Status::Missing, err);
        // Swapped since the look: a link, a FIFO or socket, a folder.
        if (err == ELOOP || err == ENXIO || err == EISDIR)
            return refused(Status::NotRegular, err);
        return refused(Status::Failed, err);
    }
    if (::fstat(f.fd.get(), &f.st) != 0)
        return refused(Status::Failed, errno);
    if (!S_ISREG(f.st.st_mode))
        return refused(Status::NotRegular, S_ISDIR(f.st.st_mode) ? EISDIR : 0, f.st);
    // Reads and writes wait as they do on any file.
    const int flags = ::fcntl(f.fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(f.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    f.status = Status::Open;
    return f;
}

} // namespace

RegularFile openRegularFileAt(FileOps& ops, int dir, const std::string& name, int access)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return refused(Status::Failed, EINVAL);
    return openAt(ops, dir, name, access, false);
}

RegularFile openRegularFileAt(int dir, const std::string& name, int access)
{
    return openRegularFileAt(*systemFileOps(), dir, name, access);
}

RegularFile openRegularFile(const std::string& path, int access)
{
    if (path.empty())
        return refused(Status::Missing, ENOENT);
    return openAt(*systemFileOps(), AT_FDCWD, path, access, false);
}

RegularFile openChosenFile(const std::string& path, int access)
{
    if (path.empty())
        return refused(Status::Missing, ENOENT);
    return openAt(*systemFileOps(), AT_FDCWD, path, access, true);
}

RegularFile openChosenFileAt(int dir, const std::string& name, int access)
{
    if (!isSingleComponent(name))
        return refused(Status::Failed, EINVAL);
    return openAt(*systemFileOps(), dir, name, access, true);
}

BoundedRead readWhole(int fd, const struct stat& st, std::size_t limit, std::string& text, int& err)
{
    if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > limit)
        return BoundedRead::TooLarge;
    std::string whole;
    whole.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(whole.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            return BoundedRead::Failed;
        }
        if (n == 0)
            break;
        // A file that grew since its size was taken is held to the same limit.
        if (whole.size() + static_cast<std::size_t>(n) > limit)
            return BoundedRead::TooLarge;
        whole.append(chunk, static_cast<std::size_t>(n));
    }
    text = std::move(whole);
    return BoundedRead::Read;
}

} // namespace filesafe
