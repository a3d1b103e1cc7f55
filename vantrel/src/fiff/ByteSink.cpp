#include "fiff/ByteSink.h"

#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <climits>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace FIFFLIB::detail {

namespace {
// A long recording's bytes go to the disk while it is written, a step at a
// time, rather than all in the final fsync: the disk then works alongside the
// writer, and closing waits for less.
constexpr int64_t kWritebackStep = 8 << 20;
} // namespace

PosixFileSink::PosixFileSink(std::shared_ptr<filesafe::FileOps> ops, std::shared_ptr<filesafe::Clock> clock, int fd,
                             std::string path)
    : ops_(std::move(ops)), clock_(std::move(clock)), fd_(fd), path_(std::move(path)), lastDatasync_(clock_->now())
{
}

PosixFileSink::~PosixFileSink()
{
    if (fd_ >= 0)
        ops_->close(fd_);
}

bool PosixFileSink::write(const char* data, size_t size)
{
    if (fd_ < 0) {
        errno_ = EBADF;
        return false;
    }
    size_t allowed = size;
    bool budgetHit = false;
    if (budget_) {
        if (budget_->remaining < static_cast<int64_t>(size)) {
            allowed = budget_->remaining > 0 ? static_cast<size_t>(budget_->remaining) : 0;
            budgetHit = true;
        }
    }
    const filesafe::Written written = filesafe::writeAll(*ops_, fd_, data, allowed);
    const size_t done = written.bytes;
    pos_ += static_cast<int64_t>(done);
    if (!written) {
        errno_ = written.error().error;
        return false;
    }
    if (budget_)
        budget_->remaining -= static_cast<int64_t>(done);
    startWriteback();
    if (budgetHit && budget_->killWhenSpent) {
        ::kill(::getpid(), SIGKILL);
        ::pause();
    }
    if (budgetHit) {
        errno_ = ENOSPC;
        return false;
    }
    return true;
}

// One writev per up to IOV_MAX pieces (a data buffer gathered from the blocks
// it spans, with no copy in between); the byte budget of a simulated full disk
// needs the piece-by-piece path, which stops exactly at its end.
bool PosixFileSink::writeParts(const iovec* parts, size_t count)
{
    if (fd_ < 0 || budget_)
        return ByteSink::writeParts(parts, count);
    std::vector<iovec> left(parts, parts + count);
    size_t first = 0;
    while (first < left.size()) {
        const int n = static_cast<int>(std::min<size_t>(left.size() - first, IOV_MAX));
        const ssize_t done = ops_->writev(fd_, left.data() + first, n);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            errno_ = errno;
            return false;
        }
        pos_ += done;
        // Past the pieces written in full, into the one written in part.
        for (size_t rest = static_cast<size_t>(done); rest > 0; ++first) {
            iovec& piece = left[first];
            const size_t take = std::min(rest, piece.iov_len);
            rest -= take;
            if (take < piece.iov_len) {
                piece.iov_base = static_cast<char*>(piece.iov_base) + take;
                piece.iov_len -= take;
                break;
            }
        }
        while (first < left.size() && left[first].iov_len == 0)
            ++first;
        if (done == 0 && first < left.size()) {
            errno_ = EIO;
            return false;
        }
    }
    startWriteback();
    return true;
}

void PosixFileSink::startWriteback()
{
#if defined(__linux__)
    if (pos_ - writebackFrom_ >= kWritebackStep) {
        // Only starts the writeback (a hint: a failure shows in the next sync).
        ops_->startWriteback(fd_, writebackFrom_, pos_ - writebackFrom_);
        writebackFrom_ = pos_;
    }
#endif
}

bool PosixFileSink::datasync()
{
    if (fd_ < 0)
        return false;
    if (ops_->fdatasync(fd_) != 0) {
        errno_ = errno;
        return false;
    }
    durableTo_ = pos_;
    lastDatasync_ = clock_->now();
    return true;
}

// A power cut loses at most about the last second: the writeback started as the
// data came is waited for once a second.
bool PosixFileSink::datasyncIfDue()
{
    if (fd_ < 0 || durableTo_ == pos_ || clock_->now() - lastDatasync_ < kDatasyncInterval)
        return true;
    return datasync();
}

bool PosixFileSink::truncate(int64_t size)
{
    if (fd_ < 0)
        return false;
    if (ops_->truncate(fd_, size) != 0) {
        errno_ = errno;
        return false;
    }
    pos_ = size;
    writebackFrom_ = std::min(writebackFrom_, size);
    durableTo_ = std::min(durableTo_, size);
    return true;
}

bool PosixFileSink::sync()
{
    if (fd_ < 0)
        return false;
    if (ops_->fsync(fd_) != 0) {
        errno_ = errno;
        return false;
    }
    durableTo_ = pos_;
    lastDatasync_ = clock_->now();
    return true;
}

bool PosixFileSink::close()
{
    if (fd_ < 0)
        return true;
    int rc = ops_->close(fd_);
    fd_ = -1;
    if (rc != 0) {
        errno_ = errno;
        return false;
    }
    return true;
}

std::string PosixFileSink::errorText() const
{
    return errno_ ? std::strerror(errno_) : std::string();
}

HeldFileSink::HeldFileSink(const filesafe::Root& root, filesafe::OwnedFd file, std::string shownName,
                           std::shared_ptr<filesafe::Error> failure)
    : root_(root), fd_(std::move(file)), shownName_(std::move(shownName)), failure_(std::move(failure))
{
}

HeldFileSink::~HeldFileSink()
{
    close();
}

bool HeldFileSink::failed(int err, filesafe::Error::Operation operation)
{
    errno_ = err;
    if (failure_ && !failure_->failed())
        *failure_ = {err, shownName_, operation};
    return false;
}

bool HeldFileSink::write(const char* data, size_t size)
{
    if (!fd_.valid())
        return failed(EBADF, filesafe::Error::Operation::Write);
    const filesafe::Written written = filesafe::writeAll(root_.ops(), fd_.get(), data, size);
    pos_ += static_cast<int64_t>(written.bytes);
    return written.ok() || failed(written.error().error, filesafe::Error::Operation::Write);
}

bool HeldFileSink::sync()
{
    if (!fd_.valid())
        return failed(EBADF, filesafe::Error::Operation::Sync);
    return root_.ops().fsync(fd_.get()) == 0 || failed(errno, filesafe::Error::Operation::Sync);
}

bool HeldFileSink::close()
{
    if (!fd_.valid())
        return true;
    return root_.ops().close(fd_.release()) == 0 || failed(errno, filesafe::Error::Operation::Write);
}

std::string HeldFileSink::errorText() const
{
    return errno_ ? std::strerror(errno_) : std::string();
}

bool QIODeviceSink::write(const char* data, size_t size)
{
    qint64 n = device_.write(data, static_cast<qint64>(size));
    if (n != static_cast<qint64>(size)) {
        errno_ = EIO;
        if (n > 0)
            pos_ += n;
        return false;
    }
    pos_ += n;
    return true;
}

bool QIODeviceSink::close()
{
    device_.close();
    return true;
}

std::string QIODeviceSink::errorText() const
{
    return device_.errorString().toStdString();
}

} // namespace FIFFLIB::detail
