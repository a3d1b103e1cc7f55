#pragma once
// Opening and reading files whose names others may control (a study folder on a
// shared disk, the notes of recordings): never through a link, never waiting on
// a FIFO or a device, only a regular file, and never more of it than a limit.

#include <cstddef>
#include <string>

#include <sys/stat.h>

namespace Vantrel::detail {

// A file descriptor closed with its owner.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() { reset(); }
    OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset();
    // Closes it; false with errno when the close reports an error.
    bool close();

private:
    int fd_ = -1;
};

// A file opened where it is, with `access` (O_RDONLY, O_WRONLY, O_RDWR): never
// through a link, never waiting on a FIFO or a device, and only when it is a
// regular file.
struct RegularFile {
    enum class Status { Open, Missing, NotRegular, Failed };
    Status status = Status::Failed;
    OwnedFd fd;
    struct stat st {};
    int err = 0; // Failed, and NotRegular when the open refused it: errno (ELOOP: a link)
};
RegularFile openRegularFile(const std::string& path, int access);

// The whole of the regular file open at `fd` (`st` its status), from its start,
// when it holds at most `limit` bytes, also if it grew since `st` was taken.
enum class BoundedRead { Read, TooLarge, Failed };
BoundedRead readWhole(int fd, const struct stat& st, std::size_t limit, std::string& text, int& err);

} // namespace Vantrel::detail
