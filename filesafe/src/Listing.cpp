/*
 * Reads a folder's names through a directory stream on a newly opened descriptor.
 */
#include "Listing.h"

#include "filesafe/OwnedFd.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>

namespace filesafe {

Result<void> listNamesAt(int dir, std::vector<std::string>& names)
{
    const auto failed = [](int err) { return Error(err, {}, Error::Operation::List); };
    OwnedFd listing(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid())
        return failed(errno);
    DIR* entries = ::fdopendir(listing.get());
    if (!entries)
        return failed(errno);
    // closedir() closes the descriptor from here on; `listing` must not close it again.
    listing.release();
    errno = 0;
    while (const dirent* entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        // readdir() returns null at the end and on failure alike; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
    }
    const int readErr = errno;
    ::closedir(entries);
    if (readErr != 0)
        return failed(readErr);
    return {};
}

} // namespace filesafe
