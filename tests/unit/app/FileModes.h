#pragma once

// File modes in tests: the process's file-creation mask set for a test, and the
// permission bits of a file. Free of the application's logging, so the device
// library's own tests can use it.

#include <sys/stat.h>

#include <string>

namespace testsupport {

// Sets the process's umask while it lives.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask)
        : previous(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous;
};

// The permission bits of the file at path (links not followed); -1 when absent.
inline int permissionBits(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

} // namespace testsupport
