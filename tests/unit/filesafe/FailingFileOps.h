#pragma once
// The system's file operations with one of them failing: what a save beneath a
// chosen folder tells the operator, and leaves on disk, when that step fails
// (or how it goes where the file system lacks it: no unnamed files).

#include "filesafe/FileOps.h"

#include <cerrno>
#include <string>

namespace filesafetest {

class FailingFileOps final : public filesafe::FileOps {
public:
    enum class Step { None, Write, Rename, Sync, CreateUnnamed };

    FailingFileOps(Step step, int err) : step_(step), err_(err) {}

    int createUnnamed(int dirfd) override { return fails(Step::CreateUnnamed) ? -1 : FileOps::createUnnamed(dirfd); }
    ssize_t write(int fd, const void* data, size_t size) override
    {
        return fails(Step::Write) ? -1 : FileOps::write(fd, data, size);
    }
    int fsync(int fd) override { return fails(Step::Sync) ? -1 : FileOps::fsync(fd); }
    int rename(int dirfd, const std::string& from, const std::string& to, bool replace) override
    {
        return fails(Step::Rename) ? -1 : FileOps::rename(dirfd, from, to, replace);
    }
    int renameBetween(int fromDir, const std::string& from, int toDir, const std::string& to, bool replace) override
    {
        return fails(Step::Rename) ? -1 : FileOps::renameBetween(fromDir, from, toDir, to, replace);
    }

private:
    bool fails(Step step) const
    {
        if (step != step_)
            return false;
        errno = err_;
        return true;
    }

    Step step_;
    int err_;
};

} // namespace filesafetest
