#pragma once

// Free space of the file system that holds a path.

#include <cstdint>
#include <functional>
#include <string>

struct statvfs;
struct timespec;

struct DiskUsage {
    bool ok = false;
    uint64_t total = 0;
    uint64_t available = 0; // for unprivileged users
    uint64_t used = 0;
    double usedPercent = 0.0;
    std::string errorText;
};

// The two system calls behind queryDiskUsageOf, replaceable so that tests can give
// any file system and interrupt the pauses. Both follow the POSIX contract
// (-1 and errno on failure).
struct DiskSystemCalls {
    std::function<int(const char* path, struct statvfs* out)> statvfs;
    std::function<int(const timespec* request, timespec* remaining)> nanosleep;
};
DiskSystemCalls realDiskSystemCalls();
// statvfs of the path through `calls`, up to 3 attempts 200 ms apart. On
// failure (not ok) the numbers are 0 and errorText is the system's text for the
// error number.
DiskUsage queryDiskUsageWith(const DiskSystemCalls& calls, const std::string& path);

// The same as one value; the form the sensor operations take so tests can
// give them a disk of any size.
using DiskUsageQuery = std::function<DiskUsage(const std::string& path)>;
DiskUsage queryDiskUsageOf(const std::string& path);
