#include "fiff/RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace Vantrel::detail {

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept
{
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int OwnedFd::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void OwnedFd::reset()
{
    if (fd_ >= 0)
        ::close(release());
}

bool OwnedFd::close()
{
    return fd_ < 0 || ::close(release()) == 0;
}

RegularFile openRegularFile(const std::string& path, int access)
{
    using Status = RegularFile::Status;
    RegularFile f;
    f.fd = OwnedFd(::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!f.fd.valid()) {
        f.err = errno;
        if (f.err == ENOENT || f.err == ENOTDIR)
            f.status = Status::Missing;
        else if (f.err == ELOOP || f.err == ENXIO || f.err == EISDIR) // a link, a FIFO or socket, a folder
            f.status = Status::NotRegular;
        return f;
    }
    // The type is checked on the descriptor: nothing can swap the file between
    // the check and its use.
    if (::fstat(f.fd.get(), &f.st) != 0) {
        f.err = errno;
        f.fd.reset();
        return f;
    }
    if (!S_ISREG(f.st.st_mode)) {
        f.status = Status::NotRegular;
        f.fd.reset();
        return f;
    }
    f.status = Status::Open;
    return f;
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

} // namespace Vantrel::detail
