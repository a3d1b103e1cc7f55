#include "filesafe/Walk.h"

#include "filesafe/RenameNoReplace.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace filesafe {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Cleared once the kernel answers that it has no openat2 (before 5.6).
std::atomic<bool> haveOpenat2{true};

// The whole of `relative` in one call, where the kernel has it: no link
// anywhere and nothing outside `root`. -1 with errno, ENOSYS where it has not.
int openBeneathAtOnce(int root, const std::string& relative)
{
    if (!haveOpenat2.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    open_how how{};
    how.flags = kFolderFlags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        if (errno == EINTR || errno == EAGAIN)
            continue;
        if (errno == ENOSYS)
            haveOpenat2.store(false, std::memory_order_relaxed);
        return -1;
    }
}

// The components of `relative`; false with the one that leads out.
bool splitComponents(const std::string& relative, std::vector<std::string>& parts, std::string& outward)
{
    if (!relative.empty() && relative.front() == '/') {
        outward = relative;
        return false;
    }
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t slash = relative.find('/', start);
        const std::size_t end = slash == std::string::npos ? relative.size() : slash;
        const std::string part = relative.substr(start, end - start);
        if (part == "..") {
            outward = part;
            return false;
        }
        if (!part.empty() && part != ".")
            parts.push_back(part);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return true;
}

std::string joined(const std::vector<std::string>& parts, std::size_t count)
{
    std::string path;
    for (std::size_t i = 0; i < count; ++i)
        path += (i ? "/" : "") + parts[i];
    return path;
}

// Why `name` in `dir` is no folder to enter: a link (ELOOP), something else
// (ENOTDIR), or the open's own error.
int whyNotAFolder(int dir, const std::string& name, int openErr)
{
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return ELOOP;
        if (!S_ISDIR(st.st_mode))
            return ENOTDIR;
    }
    return openErr;
}

} // namespace

std::string BeneathFailure::message(const std::string& root) const
{
    const std::string shown = component.empty() ? root : root + "/" + component;
    switch (error) {
    case ELOOP:
        return shown + " is a link; nothing is read or written through it";
    case ENOTDIR:
        return shown + " is not a folder";
    case EXDEV:
        return shown + " leads outside " + root;
    default:
        return "Cannot open the folder " + shown + ": " + std::strerror(error);
    }
}

ChosenFolder ChosenFolder::open(const std::string& path, bool create)
{
    ChosenFolder folder;
    folder.path_ = path;
    if (path.empty()) {
        folder.err_ = ENOENT;
        return folder;
    }
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
    }
    folder.fd_ = OwnedFd(::open(path.c_str(), kFolderFlags));
    if (!folder.fd_.valid())
        folder.err_ = errno;
    return folder;
}

std::string ChosenFolder::pathOf(const std::string& relative) const
{
    if (relative.empty())
        return path_;
    return (!path_.empty() && path_.back() == '/' ? path_ : path_ + "/") + relative;
}

bool isSingleComponent(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

OwnedFd openFolderBeneath(int root, const std::string& relative, bool create, BeneathFailure& failure, mode_t mode)
{
    failure = {};
    std::vector<std::string> parts;
    std::string outward;
    if (!splitComponents(relative, parts, outward)) {
        failure = {EXDEV, outward};
        return {};
    }
    if (parts.empty()) {
        OwnedFd same(::fcntl(root, F_DUPFD_CLOEXEC, 0));
        if (!same.valid())
            failure = {errno, ""};
        return same;
    }
    const std::string whole = joined(parts, parts.size());
    if (OwnedFd once(openBeneathAtOnce(root, whole)); once.valid())
        return once;
    // One component at a time: to make what is missing, to name what stopped
    // it, and where the kernel has no openat2.
    OwnedFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!current.valid()) {
        failure = {errno, ""};
        return {};
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        int fd = ::openat(current.get(), part.c_str(), kFolderFlags | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(current.get(), part.c_str(), mode) != 0 && errno != EEXIST) {
                failure = {errno, joined(parts, i + 1)};
                return {};
            }
            // What stands there now is checked as anything found would be.
            fd = ::openat(current.get(), part.c_str(), kFolderFlags | O_NOFOLLOW);
        }
        if (fd < 0) {
            failure = {whyNotAFolder(current.get(), part, errno), joined(parts, i + 1)};
            return {};
        }
        current = OwnedFd(fd);
    }
    return current;
}

OwnedFd createFileAt(int dir, const std::string& name, int flags, mode_t mode, int& err)
{
    if (!isSingleComponent(name)) {
        err = EINVAL;
        return {};
    }
    OwnedFd fd(::openat(dir, name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
    if (!fd.valid())
        err = errno;
    return fd;
}

bool renameAt(int fromDir, const std::string& from, int toDir, const std::string& to, bool replace, int& err)
{
    if (!isSingleComponent(from) || !isSingleComponent(to)) {
        err = EINVAL;
        return false;
    }
    if (!replace)
        return renameNoReplaceAt(fromDir, from, toDir, to, err);
    if (::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0)
        return true;
    err = errno;
    return false;
}

} // namespace filesafe
