/*
 * Measures the file system that holds a path, trying statvfs up to three times with a 200 ms pause
 * between tries. On failure the numbers are zero and the text describes the last error.
 */
#include "backend/DiskUsage.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

void sleepResumingAfterSignals(long milliseconds)
{
    timespec remaining{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // nanosleep writes the unslept time back, so a signal does not lengthen the pause.
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}

} // namespace

bool queryDiskUsage(const std::string& path, uint64_t& total, uint64_t& available, uint64_t& used,
    double& usedPercent, std::string& errorText)
{
    struct statvfs stats {};
    int error = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            sleepResumingAfterSignals(200);
        if (statvfs(path.c_str(), &stats) == 0) {
            total = uint64_t{stats.f_frsize} * stats.f_blocks;
            available = uint64_t{stats.f_frsize} * stats.f_bavail;
            used = uint64_t{stats.f_frsize} * (stats.f_blocks - stats.f_bfree);
            // Space reserved for the superuser is left out: of 100 blocks with 50 used and 45
            // available, 50 * 100 / 95 = 52.6 is rounded up to 53.
            const double usable = static_cast<double>(used) + static_cast<double>(available);
            usedPercent = usable > 0.0 ? std::ceil(static_cast<double>(used) * 100.0 / usable) : 0.0;
            return true;
        }
        error = errno;
    }
    total = available = used = 0;
    usedPercent = 0.0;
    errorText = std::strerror(error);
    return false;
}

DiskUsage queryDiskUsageOf(const std::string& path)
{
    DiskUsage usage;
    usage.ok = queryDiskUsage(path, usage.total, usage.available, usage.used, usage.usedPercent, usage.errorText);
    return usage;
}
