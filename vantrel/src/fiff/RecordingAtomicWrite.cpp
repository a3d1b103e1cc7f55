#include "fiff/RecordingAtomicWrite.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace Vantrel::detail {

namespace {

using Step = filesafe::WriteFailure::Step;

constexpr int kNameAttempts = 100;

bool nameIsOpenFile(int dir, const std::string& name, int fd)
{
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// A file being written, closed (and its temporary name removed unless it was
// renamed) when it goes.
class PendingFile {
public:
    PendingFile(RecordingFileOps& ops, int dir) : ops_(ops), dir_(dir) {}
    ~PendingFile()
    {
        if (!temporary_.empty())
            ops_.unlink(dir_, temporary_);
        if (fd_ >= 0)
            ops_.close(fd_);
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Unnamed where the file system can; else a new temporary name of `name`,
    // locked before anything is written (a clean-up elsewhere may take it
    // between its creation and the lock: then it is made anew).
    bool create(const std::string& name, int& err)
    {
        fd_ = ops_.createUnnamed(dir_);
        if (fd_ >= 0)
            return lock(err);
        if (!noUnnamedFiles(errno)) {
            err = errno;
            return false;
        }
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const std::string temporary = filesafe::newTemporaryName(name);
            fd_ = ops_.createExclusive(dir_, temporary);
            if (fd_ < 0 && errno == EEXIST)
                continue;
            if (fd_ < 0) {
                err = errno;
                return false;
            }
            temporary_ = temporary;
            if (ops_.setMode(fd_, 0600) != 0 || !lock(err)) {
                err = err ? err : errno;
                return false;
            }
            if (nameIsOpenFile(dir_, temporary_, fd_))
                return true;
            temporary_.clear(); // no longer ours to remove
            ops_.close(fd_);
            fd_ = -1;
        }
        err = EEXIST;
        return false;
    }

    bool write(std::string_view content, int& err)
    {
        for (size_t done = 0; done < content.size();) {
            const ssize_t n = ops_.write(fd_, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                err = errno;
                return false;
            }
            done += size_t(n);
        }
        return true;
    }

    bool commit(const std::string& name, mode_t mode, int& err)
    {
        // Readable by others only once it is whole.
        if (ops_.setMode(fd_, mode) != 0 || ops_.fsync(fd_) != 0) {
            err = errno;
            return false;
        }
        for (int attempt = 0; temporary_.empty() && attempt < kNameAttempts; ++attempt) {
            const std::string temporary = filesafe::newTemporaryName(name);
            if (ops_.linkUnnamed(fd_, dir_, temporary) == 0)
                temporary_ = temporary;
            else if (errno != EEXIST) {
                err = errno;
                return false;
            }
        }
        if (temporary_.empty()) {
            err = EEXIST;
            return false;
        }
        // Renamed while still locked: no clean-up can take it before.
        if (ops_.rename(dir_, temporary_, name, true) != 0) {
            err = errno;
            return false;
        }
        temporary_.clear();
        return true;
    }

private:
    bool lock(int& err)
    {
        if (ops_.lock(fd_) == 0 || noFileLocks(errno))
            return true;
        err = errno;
        return false;
    }

    RecordingFileOps& ops_;
    const int dir_;
    int fd_ = -1;
    std::string temporary_;
};

} // namespace

bool writeFileAtomicThrough(RecordingFileOps& ops, int dir, const std::string& name, std::string_view content,
                            filesafe::WriteFailure& failure)
{
    const auto failed = [&](Step step, int err) {
        failure = {step, err};
        return false;
    };
    if (name.empty() || name == "." || name == "..")
        return failed(Step::Open, name.empty() ? ENOENT : EISDIR);
    if (name.find('/') != std::string::npos)
        return failed(Step::Open, EINVAL);
    // A link in the file's place is refused, so the operator hears of it; one
    // planted after this look is replaced by the rename, never written through.
    struct stat existing {};
    const bool exists = ::fstatat(dir, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return failed(Step::Open, errno);
    if (exists && S_ISLNK(existing.st_mode))
        return failed(Step::Open, ELOOP);
    if (exists && S_ISDIR(existing.st_mode))
        return failed(Step::Open, EISDIR);
    filesafe::removeLeftovers(dir, name, [&ops](int folder, const std::string& entry) {
        return ops.unlink(folder, entry);
    });
    const mode_t mode = filesafe::modeForReplacing(exists ? &existing : nullptr);

    int err = 0;
    {
        PendingFile file(ops, dir);
        if (!file.create(name, err))
            return failed(Step::Open, err);
        if (!file.write(content, err))
            return failed(Step::Write, err);
        if (!file.commit(name, mode, err))
            return failed(Step::Commit, err);
    }
    // Some file systems cannot sync a folder (EINVAL); there the rename is as
    // durable as they make it.
    if (ops.fsync(dir) != 0 && errno != EINVAL)
        return failed(Step::Commit, errno);
    return true;
}

filesafe::RenameNoReplace renameThrough(RecordingFileOps& ops)
{
    return [&ops](int dir, const std::string& from, const std::string& to) { return ops.rename(dir, from, to, false); };
}

} // namespace Vantrel::detail
