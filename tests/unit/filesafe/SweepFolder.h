#pragma once
// Where a crash sweep keeps its folders: on a memory file system where there is
// one, as a sweep syncs thousands of times and a disk's syncs would set its pace.

#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace filesafetest {

inline std::string sweepFolderRoot()
{
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return std::filesystem::temp_directory_path(ec).string();
}

} // namespace filesafetest
