#pragma once
// The system's file operations with writes that give little: each takes at
// most a few bytes, one is interrupted, and the first ones may take nothing at
// all while errno still holds an earlier call's error (a write that takes
// nothing sets none).

#include "filesafe/FileOps.h"

#include <algorithm>
#include <cerrno>

namespace filesafetest {

class GrudgingWriteOps final : public filesafe::FileOps {
public:
    // `emptyWrites`: how many writes take nothing before the rest go through;
    // `staleError`: what errno holds meanwhile.
    explicit GrudgingWriteOps(int emptyWrites = 0, int staleError = ENOENT)
        : emptyWrites_(emptyWrites), staleError_(staleError)
    {
    }

    ssize_t write(int fd, const void* data, size_t size) override
    {
        if (emptyWrites_ > 0) {
            --emptyWrites_;
            errno = staleError_;
            return 0;
        }
        if (!interrupted_) {
            interrupted_ = true;
            errno = EINTR;
            return -1;
        }
        return FileOps::write(fd, data, std::min<size_t>(size, 3));
    }

private:
    int emptyWrites_;
    int staleError_;
    bool interrupted_ = false;
};

} // namespace filesafetest
