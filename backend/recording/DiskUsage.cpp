#include "backend/recording/DiskUsage.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// A pause cut short by a signal goes on for the rest; any other failure ends it.
void sleepResumingAfterSignals(const DiskSystemCalls& calls, long milliseconds)
{
    timespec remaining{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    for (;;) {
        const timespec request = remaining;
        if (calls.nanosleep(&request, &remaining) == 0 || errno != EINTR)
            return;
    }
}

} // namespace

DiskSystemCalls realDiskSystemCalls()
{
    return {[](const char* path, struct statvfs* out) { return ::statvfs(path, out); },
        [](const timespec* request, timespec* remaining) { return ::nanosleep(request, remaining); }};
}

DiskUsage queryDiskUsageWith(const DiskSystemCalls& calls, const std::string& path)
{
    DiskUsage usage;
    struct statvfs stats {};
    int error = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            sleepResumingAfterSignals(calls, 200);
        errno = 0;
        if (calls.statvfs(path.c_str(), &stats) == 0) {
            const uint64_t unit = stats.f_frsize;
            const uint64_t usedBlocks = uint64_t{stats.f_blocks} - stats.f_bfree;
            usage.total = unit * stats.f_blocks;
            usage.available = unit * stats.f_bavail;
            usage.used = unit * usedBlocks;
            // Blocks, not bytes, so that huge file systems keep the ratio exact; a
            // file system that reports no blocks has no usage to speak of.
            const double usable = static_cast<double>(usedBlocks) + static_cast<double>(stats.f_bavail);
            usage.usedPercent = usable > 0.0 ? std::ceil(100.0 * static_cast<double>(usedBlocks) / usable) : 0.0;
            usage.ok = true;
            return usage;
        }
        error = errno;
    }
    usage.errorText = std::strerror(error);
    return usage;
}

DiskUsage queryDiskUsageOf(const std::string& path)
{
    static const DiskSystemCalls calls = realDiskSystemCalls();
    return queryDiskUsageWith(calls, path);
}
