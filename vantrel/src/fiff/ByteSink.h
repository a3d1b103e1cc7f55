#pragma once
// Where the FIFF writer puts its bytes: a POSIX file (recordings and copies) or
// any QIODevice. Every write reports failures with an errno-style code so that a
// full disk can be told from other write errors.

#include "filesafe/Clock.h"
#include "filesafe/FileOps.h"

#include <chrono>

#include "filesafe/Error.h"
#include "filesafe/FileOps.h"
#include "filesafe/OwnedFd.h"
#include "filesafe/Root.h"

#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <string>

class QIODevice;

namespace FIFFLIB::detail {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all bytes or fails; a failed write may have written a prefix.
    virtual bool write(const char* data, size_t size) = 0;
    // The pieces one after the other, as one write of their concatenation.
    virtual bool writeParts(const iovec* parts, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            if (!write(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len))
                return false;
        return true;
    }
    virtual int64_t position() const = 0;
    // Cuts the output back to `size` bytes (used after a failed write).
    virtual bool truncate(int64_t size) = 0;
    // Hands written data to the operating system / the disk.
    virtual bool flush() = 0;
    virtual bool sync() = 0;
    // The data written so far on the disk (not necessarily the file's times).
    virtual bool datasync() { return sync(); }
    // Makes the data written so far durable when the last time is long enough ago.
    virtual bool datasyncIfDue() { return true; }
    virtual bool close() = 0;
    virtual int lastErrno() const = 0;
    virtual std::string errorText() const = 0;
};

// Shared byte budget for the simulated full disk: after it is used up, writes fail
// with ENOSPC exactly as a real full disk makes them fail; or, for a simulated
// kill, the process is killed in the middle of the write that uses it up.
struct WriteBudget {
    int64_t remaining = 0;
    bool killWhenSpent = false;
};

// Data written to a file are made durable at least this often while it is written.
constexpr std::chrono::seconds kDatasyncInterval{1};

class PosixFileSink final : public ByteSink {
public:
    // The file open at `fd` (its own from now on), written through `ops`; `path`
    // names it in errors.
    PosixFileSink(std::shared_ptr<filesafe::FileOps> ops, std::shared_ptr<filesafe::Clock> clock, int fd,
                  std::string path);
    ~PosixFileSink() override;

    void setBudget(std::shared_ptr<WriteBudget> budget) { budget_ = std::move(budget); }
    bool write(const char* data, size_t size) override;
    bool writeParts(const iovec* parts, size_t count) override;
    int64_t position() const override { return pos_; }
    bool truncate(int64_t size) override;
    bool flush() override { return true; } // unbuffered: every write reaches the kernel
    bool sync() override;
    bool datasync() override;
    bool datasyncIfDue() override;
    bool close() override;
    int lastErrno() const override { return errno_; }
    std::string errorText() const override;
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }

private:
    void startWriteback();
    std::shared_ptr<filesafe::FileOps> ops_;
    std::shared_ptr<filesafe::Clock> clock_;
    int fd_ = -1;
    std::string path_;
    int64_t pos_ = 0;
    int64_t writebackFrom_ = 0; // where the next early writeback starts
    int64_t durableTo_ = 0;     // written data up to here are on the disk
    std::chrono::steady_clock::time_point lastDatasync_;
    int errno_ = 0;
    std::shared_ptr<WriteBudget> budget_;
};

// A file created beneath a held root (a part of a copy), written and synced
// through the root's operations. A failure is also kept as the root's error,
// on the name the operator will know the file by (`shownName` beneath the
// root), in `failure` when that holds none yet. It is never cut back: a copy
// that fails is removed whole.
class HeldFileSink final : public ByteSink {
public:
    HeldFileSink(const filesafe::Root& root, filesafe::OwnedFd file, std::string shownName,
                 std::shared_ptr<filesafe::Error> failure);
    ~HeldFileSink() override;

    bool write(const char* data, size_t size) override;
    int64_t position() const override { return pos_; }
    bool truncate(int64_t) override { return false; }
    bool flush() override { return true; } // unbuffered
    bool sync() override;
    bool close() override;
    int lastErrno() const override { return errno_; }
    std::string errorText() const override;

private:
    bool failed(int err, filesafe::Error::Operation operation);

    const filesafe::Root& root_;
    filesafe::OwnedFd fd_;
    std::string shownName_;
    std::shared_ptr<filesafe::Error> failure_;
    int64_t pos_ = 0;
    int errno_ = 0;
};

class QIODeviceSink final : public ByteSink {
public:
    explicit QIODeviceSink(QIODevice& device) : device_(device) {}
    bool write(const char* data, size_t size) override;
    int64_t position() const override { return pos_; }
    bool truncate(int64_t) override { return false; }
    bool flush() override { return true; }
    bool sync() override { return true; }
    bool close() override;
    int lastErrno() const override { return errno_; }
    std::string errorText() const override;

private:
    QIODevice& device_;
    int64_t pos_ = 0;
    int errno_ = 0;
};

} // namespace FIFFLIB::detail
