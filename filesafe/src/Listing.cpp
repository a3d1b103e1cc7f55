#include "Listing.h"

#include "filesafe/OwnedFd.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>

namespace filesafe {

bool listNamesAt(int dir, std::vector<std::string>& names, int& err)
{
    OwnedFd listing(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid()) {
        err = errno;
        return false;
    }
    DIR* entries = ::fdopendir(listing.get());
    if (!entries) {
        err = errno;
        return false;
    }
    listing.release();
    errno = 0;
    while (const dirent* entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    const int readErr = errno;
    ::closedir(entries);
    if (readErr != 0) {
        err = readErr;
        return false;
    }
    return true;
}

} // namespace filesafe
