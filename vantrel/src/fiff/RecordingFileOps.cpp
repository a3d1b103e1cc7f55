/*
 * Hands each operation to the system, leaving errno as the failing call set it; one instance, made
 * on first use, is shared by the whole process.
 */
#include "fiff/RecordingFileOps.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel::detail {

RecordingFileOps::~RecordingFileOps() = default;

int RecordingFileOps::openFolder(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ssize_t RecordingFileOps::writev(int fd, const iovec* parts, int count)
{
    return ::writev(fd, parts, count);
}

int RecordingFileOps::truncate(int fd, off_t size)
{
    // ftruncate leaves the file offset where it was: without the seek, a write after cutting 100
    // bytes to 60 could land at 100, leaving zeros between.
    return ::ftruncate(fd, size) == 0 && ::lseek(fd, size, SEEK_SET) >= 0 ? 0 : -1;
}

int RecordingFileOps::fdatasync(int fd)
{
    return ::fdatasync(fd);
}

void RecordingFileOps::startWriteback(int fd, off_t from, off_t size)
{
#if defined(__linux__)
    ::sync_file_range(fd, from, size, SYNC_FILE_RANGE_WRITE);
#endif
}

RecordingFileOps::Clock::time_point RecordingFileOps::now()
{
    return Clock::now();
}

std::shared_ptr<RecordingFileOps> systemRecordingFileOps()
{
    static const auto ops = std::make_shared<RecordingFileOps>();
    return ops;
}

} // namespace Vantrel::detail
