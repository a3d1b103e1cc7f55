#include "filesafe/AtomicWrite.h"

#include "filesafe/OwnedFd.h"
#include "filesafe/Root.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filesafe {

namespace {

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kSuffixLength = 6;
constexpr std::string_view kTemporaryInfix = ".tmp-";

// An open file description lock over the whole file: bound to this open of it,
// not to the process, so another open in this process conflicts too, and it goes
// with the last descriptor of it.
bool lockWhole(int fd, short type, bool wait)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `dir` is the file open at `fd`.
bool nameIsOpenFile(FileOps& ops, int dir, const std::string& name, int fd)
{
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ops.statAt(dir, name, named) == 0 && sameFile(opened, named);
}

// A new temporary file of `name`, 0600 and locked. A clean-up in another process
// may have taken it between its creation and the lock: then it is made anew.
OwnedFd createTemporary(FileOps& ops, int dir, const std::string& name, std::string& temporary, int& err)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = newTemporaryName(name);
        OwnedFd fd(ops.openAt(dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            if (errno == EEXIST)
                continue;
            err = errno;
            return {};
        }
        if (ops.lock(fd.get()) != 0) {
            // A clean-up holds it and is about to take it.
            if (errno == EAGAIN)
                continue;
            err = errno;
            ops.unlink(dir, temporary);
            return {};
        }
        if (nameIsOpenFile(ops, dir, temporary, fd.get()))
            return fd;
    }
    err = EEXIST;
    return {};
}

bool failed(WriteFailure* failure, WriteFailure::Step step, int err)
{
    if (failure)
        *failure = {step, err};
    return false;
}

bool writeAll(FileOps& ops, int fd, std::string_view content, int& err)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ops.write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// FileOps whose removals go to a caller's function; the rest is the system's.
class UnlinkThrough final : public FileOps {
public:
    explicit UnlinkThrough(const std::function<int(int, const std::string&)>& unlink) : unlink_(unlink) {}
    int unlink(int dirfd, const std::string& name) override { return unlink_(dirfd, name); }

private:
    const std::function<int(int, const std::string&)>& unlink_;
};

} // namespace

std::string newTemporaryName(const std::string& name)
{
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string temporary = name + std::string(kTemporaryInfix);
    for (std::size_t i = 0; i < kSuffixLength; ++i)
        temporary += kLetters[pick(engine)];
    return temporary;
}

mode_t modeFromUmask()
{
    // Read where the kernel shows it, since setting the umask to learn it would
    // change it for every thread meanwhile.
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return 0666 & ~static_cast<mode_t>(mask);
    }
    static std::mutex maskMutex;
    const std::lock_guard lock(maskMutex);
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return 0666 & ~mask;
}

mode_t modeForReplacing(const struct stat* existing)
{
    const mode_t mode = modeFromUmask();
    // The user's own file keeps the permissions they gave it; another user's
    // file in a shared folder passes on none that the umask would not give.
    if (!existing || !S_ISREG(existing->st_mode))
        return mode;
    return existing->st_uid == ::geteuid() ? (existing->st_mode & 0777) : (mode & existing->st_mode & 0777);
}

bool isTemporaryOf(std::string_view entry, std::string_view name)
{
    const auto isSuffixLetter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    const std::size_t prefix = name.size() + kTemporaryInfix.size();
    return entry.size() == prefix + kSuffixLength && entry.substr(0, name.size()) == name
        && entry.substr(name.size(), kTemporaryInfix.size()) == kTemporaryInfix
        && std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix), entry.end(), isSuffixLetter);
}

void removeLeftovers(int dir, const std::string& name, const std::function<int(int, const std::string&)>& unlink)
{
    if (!unlink) {
        removeLeftovers(*systemFileOps(), dir, name);
        return;
    }
    UnlinkThrough ops(unlink);
    removeLeftovers(ops, dir, name);
}

void removeLeftovers(FileOps& ops, int dir, const std::string& name)
{
    std::vector<std::string> names;
    ops.listNames(dir, names); // what could be listed is cleaned; the rest waits for the next save
    const uid_t me = ::geteuid();
    for (const std::string& entry : names) {
        if (!isTemporaryOf(entry, name))
            continue;
        struct stat named {};
        if (ops.statAt(dir, entry, named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != me)
            continue;
        const OwnedFd held(ops.openAt(dir, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
        // A writer holds its temporary file locked until it is renamed; holding
        // the lock here in turn keeps a writer from taking this one meanwhile.
        if (!held.valid() || !lockWhole(held.get(), F_RDLCK, false))
            continue;
        if (nameIsOpenFile(ops, dir, entry, held.get()))
            ops.unlink(dir, entry);
    }
}

bool writeFileAtomicAt(int dir, const std::string& name, std::string_view content, WriteFailure* failure,
                       const WriteOptions& options)
{
    return writeFileAtomicAt(*systemFileOps(), dir, name, content, failure, options);
}

bool writeFileAtomicAt(FileOps& ops, int dir, const std::string& name, std::string_view content,
                       WriteFailure* failure, const WriteOptions& options)
{
    using Step = WriteFailure::Step;
    if (name.empty() || name == "." || name == "..")
        return failed(failure, Step::Open, name.empty() ? ENOENT : EISDIR);
    if (name.find('/') != std::string::npos)
        return failed(failure, Step::Open, EINVAL);
    // A link in the file's place is refused, so the operator hears of it; one
    // planted after this look is replaced by the rename, never written through.
    struct stat existing {};
    const bool exists = ops.statAt(dir, name, existing) == 0;
    if (!exists && errno != ENOENT)
        return failed(failure, Step::Open, errno);
    if (exists && S_ISLNK(existing.st_mode))
        return failed(failure, Step::Open, ELOOP);
    if (exists && S_ISDIR(existing.st_mode))
        return failed(failure, Step::Open, EISDIR);
    removeLeftovers(ops, dir, name);

    mode_t mode = 0;
    if (options.mode) {
        mode = *options.mode & 07777;
    } else {
        mode = modeForReplacing(exists ? &existing : nullptr);
    }

    std::string temporary;
    int err = 0;
    OwnedFd file = createTemporary(ops, dir, name, temporary, err);
    if (!file.valid())
        return failed(failure, Step::Open, err);
    const auto discard = [&](Step step, int error) {
        ops.unlink(dir, temporary);
        return failed(failure, step, error);
    };
    if (!writeAll(ops, file.get(), content, err))
        return discard(Step::Write, err);
    // Readable by others only once it is whole.
    if (mode != 0600 && ops.setMode(file.get(), mode) != 0)
        return discard(Step::Commit, errno);
    if (ops.fsync(file.get()) != 0)
        return discard(Step::Commit, errno);
    // Renamed while still locked: no clean-up can take it before.
    if (ops.rename(dir, temporary, name, true) != 0)
        return discard(Step::Commit, errno);
    file.reset();
    // Some file systems cannot sync a folder (EINVAL); there the rename is as
    // durable as they make it.
    if (ops.fsync(dir) != 0 && errno != EINVAL)
        return failed(failure, Step::Commit, errno);
    return true;
}

bool writeFileAtomic(const std::string& path, std::string_view content, WriteFailure* failure,
                     const WriteOptions& options)
{
    using Step = WriteFailure::Step;
    if (path.empty())
        return failed(failure, Step::Open, ENOENT);
    std::string name;
    const Root folder = Root::openFolderOf(path, name);
    if (name.empty())
        return failed(failure, Step::Open, EISDIR);
    if (!folder.valid())
        return failed(failure, Step::Open, folder.err());
    return writeFileAtomicAt(folder.ops(), folder.fd(), name, content, failure, options);
}

} // namespace filesafe
