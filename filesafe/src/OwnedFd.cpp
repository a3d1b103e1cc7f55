/*
 * Closes a held descriptor at most once: release() empties `fd_` before ::close() runs, so even a
 * failed close is not repeated.
 */
#include "filesafe/OwnedFd.h"

#include <unistd.h>

namespace filesafe {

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

} // namespace filesafe
