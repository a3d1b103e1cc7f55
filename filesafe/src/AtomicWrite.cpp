#include "filesafe/AtomicWrite.h"

#include "filesafe/OwnedFd.h"
#include "filesafe/RegularFile.h"
#include "filesafe/SameFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filesafe {

namespace {

using Op = Error::Operation;

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kSuffixLength = 6;
constexpr std::string_view kTemporaryInfix = ".tmp-";
// Fresh names tried for a temporary file before the write gives up (EEXIST).
constexpr int kNameAttempts = 100;
// Where the file system keeps no locks, a leftover is told from another
// writer's temporary file by its age alone: no write of one takes this long.
constexpr std::chrono::hours kUnlockedLeftoverAge{1};


// Whether the file `st` was last written before kUnlockedLeftoverAge ago.
bool writtenLongAgo(const struct stat& st)
{
    const auto written = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    return written < std::chrono::system_clock::now() - kUnlockedLeftoverAge;
}

// The new file of one write, every step through `ops`: unnamed where the file
// system makes such files, else under a temporary name of its own; locked
// (where the file system keeps locks) until it has taken its name, so that no
// clean-up takes it meanwhile. When it goes it is closed, and its temporary
// name removed unless it was renamed.
class PendingFile {
public:
    PendingFile(FileOps& ops, int dir, const std::string& name) : ops_(ops), dir_(dir), name_(name) {}
    ~PendingFile()
    {
        if (!temporary_.empty())
            ops_.unlink(dir_, temporary_);
        closeFile();
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The error number of the step that failed, 0 when it is made.
    int create()
    {
        fd_ = ops_.createUnnamed(dir_);
        if (fd_ >= 0) {
            unnamed_ = true;
            return lock();
        }
        if (!noUnnamedFiles(errno))
            return errno;
        return createNamed();
    }

    int write(std::string_view content)
    {
        const Written written = writeAll(ops_, fd_, content.data(), content.size());
        return written.error().error;
    }

    // Gives the whole file `mode`, syncs it and renames it over the name.
    int commit(mode_t mode)
    {
        // Readable by others only once it is whole.
        if (ops_.setMode(fd_, mode) != 0 || ops_.fsync(fd_) != 0)
            return errno;
        if (unnamed_)
            if (const int err = linkUnderTemporaryName(); err != 0)
                return err;
        // Renamed while still locked: no clean-up can take it before.
        if (ops_.rename(dir_, temporary_, name_, true) != 0)
            return errno;
        temporary_.clear();
        closeFile();
        return 0;
    }

private:
    int createNamed()
    {
        Result<TemporaryFile> made = createTemporaryFile(ops_, dir_, name_);
        if (!made)
            return made.error().error;
        fd_ = made->fd;
        temporary_ = std::move(made->name);
        return 0;
    }

    int linkUnderTemporaryName()
    {
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const std::string temporary = newTemporaryName(name_);
            if (ops_.linkUnnamed(fd_, dir_, temporary) == 0) {
                temporary_ = temporary;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    int lock() { return lockAsWriter(ops_, fd_); }

    void closeFile()
    {
        if (fd_ >= 0)
            ops_.close(fd_);
        fd_ = -1;
    }

    FileOps& ops_;
    const int dir_;
    const std::string& name_;
    int fd_ = -1;
    bool unnamed_ = false;
    std::string temporary_; // its name while it has one that is not `name_`
};


} // namespace

int lockAsWriter(FileOps& ops, int fd)
{
    return ops.lock(fd) == 0 || noFileLocks(errno) ? 0 : errno;
}

Result<TemporaryFile> createTemporaryFile(FileOps& ops, int dir, const std::string& name)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = newTemporaryName(name);
        const int fd = ops.openAt(dir, candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return Error(errno, name, Op::CreateFile);
        const int refused = lockAsWriter(ops, fd);
        if (refused == 0 && nameIsOpenFile(ops, dir, candidate, fd))
            return TemporaryFile{fd, std::move(candidate)};
        if (refused != 0 && refused != EAGAIN) {
            ops.unlink(dir, candidate);
            ops.close(fd);
            return Error(refused, name, Op::CreateFile);
        }
        // A clean-up in another process holds it (EAGAIN) and is about to take
        // it, or took it already: no longer ours to remove.
        ops.close(fd);
    }
    return Error(EEXIST, name, Op::CreateFile);
}

std::string randomLetters()
{
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string letters;
    for (std::size_t i = 0; i < kSuffixLength; ++i)
        letters += kLetters[pick(engine)];
    return letters;
}

std::string newTemporaryName(const std::string& name)
{
    return name + std::string(kTemporaryInfix) + randomLetters();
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

void removeLeftovers(FileOps& ops, int dir, const std::function<bool(std::string_view)>& isLeftover)
{
    std::vector<std::string> names;
    ops.listNames(dir, names); // what could be listed is cleaned; the rest waits for the next save
    const uid_t me = ::geteuid();
    for (const std::string& entry : names) {
        if (!isLeftover(entry))
            continue;
        struct stat named {};
        if (ops.statAt(dir, entry, named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != me)
            continue;
        const OwnedFd held(ops.openAt(dir, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
        if (!held.valid())
            continue;
        // A writer holds its temporary file locked until it is renamed; holding
        // the lock here in turn keeps a writer from taking this one meanwhile.
        // Without locks, only a file long unwritten can be no writer's.
        if (ops.lock(held.get()) != 0 && !(noFileLocks(errno) && writtenLongAgo(named)))
            continue;
        if (nameIsOpenFile(ops, dir, entry, held.get()))
            ops.unlink(dir, entry);
    }
}

void removeLeftovers(FileOps& ops, int dir, const std::string& name)
{
    removeLeftovers(ops, dir, [&name](std::string_view entry) { return isTemporaryOf(entry, name); });
}

namespace {

// Whether `name` in `dir` is already what a write of `content` would leave
// there: the same bytes, this user's file with the bits it would get, and no
// other name (a hard link there would be cut off by the write).
bool holdsAlready(FileOps& ops, int dir, const std::string& name, std::string_view content,
                  const WriteOptions& options)
{
    const Result<RegularFile> opened = openRegularFileAt(ops, dir, name, O_RDONLY, OtherNames::Refused);
    if (!opened || opened->st.st_uid != ::geteuid())
        return false;
    const RegularFile& file = *opened;
    const mode_t wanted = options.mode ? (*options.mode & 07777) : modeForReplacing(&file.st);
    if ((file.st.st_mode & 07777) != wanted)
        return false;
    const Result<std::string> text = readWhole(ops, file.fd.get(), file.st, content.size());
    return text.ok() && *text == content;
}

} // namespace

Result<void> writeFileAtomicAt(FileOps& ops, int dir, const std::string& name, std::string_view content,
                               const WriteOptions& options)
{
    const auto failed = [&name](Op operation, int err) { return Error(err, name, operation); };
    if (name.empty() || name == "." || name == "..")
        return failed(Op::OpenFile, name.empty() ? ENOENT : EISDIR);
    if (name.find('/') != std::string::npos)
        return failed(Op::OpenFile, EINVAL);
    // A link in the file's place is refused, so the operator hears of it; one
    // planted after this look is replaced by the rename, never written through.
    struct stat existing {};
    const bool exists = ops.statAt(dir, name, existing) == 0;
    if (!exists && errno != ENOENT)
        return failed(Op::OpenFile, errno);
    if (exists && S_ISLNK(existing.st_mode))
        return failed(Op::OpenFile, ELOOP);
    if (exists && S_ISDIR(existing.st_mode))
        return failed(Op::OpenFile, EISDIR);
    if (options.keepWhenSame && exists && S_ISREG(existing.st_mode) && holdsAlready(ops, dir, name, content, options)) {
        // The file may be the one an earlier write renamed in whose folder sync
        // failed: the folder is synced again, so a kept file is told written only
        // once its name is on the disk. A folder with nothing pending syncs at
        // once on the file systems we meet.
        if (ops.fsync(dir) != 0 && errno != EINVAL)
            return failed(Op::SyncWritten, errno);
        return {};
    }
    removeLeftovers(ops, dir, name);
    const mode_t mode = options.mode ? (*options.mode & 07777) : modeForReplacing(exists ? &existing : nullptr);

    {
        PendingFile file(ops, dir, name);
        if (const int err = file.create(); err != 0)
            return failed(Op::Write, err);
        if (const int err = file.write(content); err != 0)
            return failed(Op::Write, err);
        if (const int err = file.commit(mode); err != 0)
            return failed(Op::Write, err);
    }
    // Some file systems cannot sync a folder (EINVAL); there the rename is as
    // durable as they make it.
    if (ops.fsync(dir) != 0 && errno != EINVAL)
        return failed(Op::SyncWritten, errno);
    return {};
}

} // namespace filesafe
