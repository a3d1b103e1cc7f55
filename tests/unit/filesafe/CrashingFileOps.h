#pragma once
// The file operations of a recording, or of any save through a held root
// (filesafe::Root), counted: at operation K everything stops
// (that operation and every later one fail with EIO and change nothing), which
// leaves the files as a kill at that instant would. After a power cut
// (powerCut()) the files are further put back as the disk held them: data
// written since their file's last fsync or fdatasync are lost, names created,
// renamed or removed since their folder's last fsync are as they were (a file
// removed comes back as itself), and
// folders made since the folder holding them was last synced are gone, and
// folders moved since the folder they went to was last synced are back. A cut
// given a seed lets the writes not yet synced land in part instead (see torn()).
// Or operation K alone meets an error (Fault) and the rest goes on, as on a
// disk that fills up, fails once, or is interrupted; or every write from K on
// fails, as on a disk that fills up and stays full; and, with cutAt(), the
// power goes at a later operation or (powerCut() once all is done) at the end,
// so that what the writer did with the error is seen on the disk; or a kill
// comes a chosen number of operations after the error (killAfterFault()), in
// the writer's clean-up. Or a fault is chosen by
// what the call does and where (CallFault), once or from then on, and the
// clean-up after it meets failures of its own; a hook runs before a chosen
// kind of call, or after a look (a colleague's hand between two calls);
// writes take at most a given number of bytes; a disk shows itself attached
// again under another device number, or as another disk under the number it
// had (attachAs()); and every call is kept in a log that tests read (what was
// made, synced, opened, and in which order).
// It is the one double of the file operations for every fault test.
// Its clock (clock(), given to the recorder beside it) moves a quarter of a
// second with every data buffer, so that the recorder's once-a-second syncs
// come at the same operations in every run.

#include "filesafe/Clock.h"
#include "filesafe/FileOps.h"

#include <atomic>
#include <chrono>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace recordertest {

// What happens at operation K.
enum class Fault {
    Stop,        // it and everything after it fail: a kill or a power cut
    NoSpace,     // it alone fails with ENOSPC
    IoError,     // it alone fails with EIO
    ShortWrite,  // a write writes half of what it is given; other operations go on
    Interrupted, // a write fails with EINTR, writing nothing; other operations go on
    DiskLost,    // it and every later one fail with EIO, except beneath the spared folder (another disk)
    DiskFull,    // it and every later write fail with ENOSPC, writing nothing; other operations go on
};

// The faults at one operation that a writer must survive and go on from, by name.
struct NamedFault {
    const char* name;
    Fault fault;
};
inline constexpr NamedFault kFaultsAtOneOperation[] = {
    {"disk full", Fault::NoSpace},
    {"I/O error", Fault::IoError},
    {"short write", Fault::ShortWrite},
    {"interrupted write", Fault::Interrupted},
};

// The kinds of call through the operations. Sync is fsync and fdatasync
// alike, of a file or a folder; CreateExclusive is every open that may create
// a file, Open every other (a path-only look too). Name is no call of its own:
// a fault or hook of it meets every call that gives a file a name (its
// creation at the name, the link of an unnamed file, a rename to it), with
// the name given. Read is a read of a file, its name its path: a fault of it
// (no hook) fails the read, reading nothing.
enum class Call {
    CreateUnnamed, CreateExclusive, LinkUnnamed, Lock, Write, Truncate, Sync, Rename, Unlink, Close,
    MakeFolder, SetMode, Open, OpenBeneath, Reopen, Stat, List, Name, Read,
};

// The `nth` call (0: the first) of `call` on a file or folder beneath
// `beneath`, with a name ending in `named` where it takes one, fails with
// `error` and changes nothing; `lasting`: so does every such call after it.
// From then on every call of a kind in `then` fails with its error number too
// (a close still closes the descriptor), as a clean-up meets faults of its own
// after the first.
struct CallFault {
    Call call;
    std::string beneath;
    int nth = 0;
    int error = 0;
    std::string named;
    std::vector<std::pair<Call, int>> then;
    bool lasting = false;

    // Every call of a kind fails, as on a disk that lacks it or keeps refusing it.
    static CallFault always(Call call, int error) { return {call, {}, 0, error, {}, {}, true}; }
};

// One call through the operations, as the log keeps it and a hook sees it.
struct Logged {
    Call call;
    // Its number among the operations that change the disk, as stopAt counts
    // them; -1 for a call that is none (a read, a lock, a close).
    int64_t operation = -1;
    std::string on; // the file or folder it is on; for a call that takes a name, the folder holding it
    ino_t inode = 0; // of `on`
    bool onFolder = false;
    // The name it takes (given as a path from the working folder: its last
    // part, `on` the folder holding it); a rename's old name.
    std::string name;
    std::string to;    // a rename's new name
    int flags = 0;     // an open's
    mode_t mode = 0;   // the mode a file or folder is created with, or a file given
    mode_t opened = 0; // the type (S_IFREG, S_IFIFO, ...) of what an open opened; 0: nothing
    int fd = -1;       // the descriptor it is on, for a hook to look at while the call waits
};

// Everything the file open at `fd` holds, read without moving its offset.
inline std::string contentOf(int fd)
{
    std::string out;
    char chunk[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        if (n <= 0)
            return out;
        out.append(chunk, size_t(n));
        at += n;
    }
}

// A clock that moves only when told to.
class SettableClock final : public filesafe::Clock {
public:
    std::chrono::steady_clock::time_point now() override { return at_.load(); }
    void set(std::chrono::steady_clock::time_point at) { at_.store(at); }
    void advance(std::chrono::steady_clock::duration by) { at_.store(at_.load() + by); }

private:
    std::atomic<std::chrono::steady_clock::time_point> at_{};
};

class CrashingFileOps final : public filesafe::FileOps {
public:
    // stopAt < 0: never stops. `holding`: an empty folder on the same file
    // system, where the power cut keeps files while it moves their names.
    CrashingFileOps(int64_t stopAt, std::string holding, bool unnamedFiles = true, Fault fault = Fault::Stop)
        : stopAt_(stopAt), holding_(std::move(holding)), unnamedFiles_(unnamedFiles), fault_(fault)
    {
    }
    // Never stops and has no holding folder, so no power cut: for call faults,
    // hooks and the log alone.
    explicit CrashingFileOps(bool unnamedFiles = true) : CrashingFileOps(-1, {}, unnamedFiles) {}
    ~CrashingFileOps() override
    {
        releaseRemoved();
        for (auto& [ino, f] : files_) {
            ::close(f.fd);
            if (f.cutInPlace >= 0)
                ::close(f.cutInPlace);
        }
        for (auto& [ino, d] : folders_)
            ::close(d.fd);
    }

    // After operation K's fault, everything stops at operation `at` as a kill
    // would (powerCut() then puts the disk back); never before K.
    void cutAt(int64_t at)
    {
        std::lock_guard lock(m_);
        cutAt_ = at;
    }
    // An error, then a kill: after operation K's fault the writer goes on (its
    // clean-up), and is killed `operations` operations later (0: at the one
    // after K); the files stay as the kill left them, nothing is put back.
    void killAfterFault(int64_t operations) { cutAt(stopAt_ + 1 + operations); }

    // One more call fault; each counts its own calls.
    void failCall(CallFault fault)
    {
        std::lock_guard lock(m_);
        callFaults_.push_back({std::move(fault)});
    }
    // Whether a chosen call met its fault.
    bool callFaulted() const
    {
        std::lock_guard lock(m_);
        return std::any_of(callFaults_.begin(), callFaults_.end(), [](const ChosenFault& c) { return c.met; });
    }

    // `hook` runs before every call of `call` (Name: every naming), outside the
    // double's lock, so that it may change the disk or save through other
    // operations meanwhile, or hold the caller there. It may be set while
    // another thread uses the operations.
    void before(Call call, std::function<void(const Logged&)> hook)
    {
        std::lock_guard lock(m_);
        hooks_[call].push_back(std::move(hook));
    }
    // `hook` runs after every call of `call` that only looks (Open,
    // OpenBeneath, Reopen, Stat, List), outside the lock, with what it opened:
    // a hand between a look and what the caller does with it.
    void after(Call call, std::function<void(const Logged&)> hook)
    {
        std::lock_guard lock(m_);
        afterHooks_[call].push_back(std::move(hook));
    }

    // Every write from now on takes at most `bytes`; 0: a write takes nothing,
    // returning 0 with errno as it was (as the system's sets none then).
    void takeAtMost(size_t bytes)
    {
        std::lock_guard lock(m_);
        writeLimit_ = bytes;
    }

    // Every call so far, in the order they came.
    std::vector<Logged> log() const
    {
        std::lock_guard lock(m_);
        return log_;
    }

    // Fault::DiskLost spares the operations beneath `folder`.
    void spare(std::string folder)
    {
        std::lock_guard lock(m_);
        spared_ = std::move(folder);
    }
    int64_t operations() const
    {
        std::lock_guard lock(m_);
        return count_;
    }
    bool stopped() const
    {
        std::lock_guard lock(m_);
        return stopped_;
    }
    // Whether operation K met its fault (Stop: whether it stopped), and the
    // file or folder it was on.
    bool faulted() const
    {
        std::lock_guard lock(m_);
        return faulted_;
    }
    std::string faultedOn() const
    {
        std::lock_guard lock(m_);
        return faultedOn_;
    }
    // Whether operation K, meeting its fault, was a sync.
    bool faultedSync() const
    {
        std::lock_guard lock(m_);
        return faultedSync_;
    }
    // Data buffers written in whole before the stop, and those of them on the
    // disk (their file synced after them).
    int64_t buffersWritten() const
    {
        std::lock_guard lock(m_);
        return buffers_;
    }
    int64_t buffersSynced() const
    {
        std::lock_guard lock(m_);
        return synced_;
    }
    // The operations at which a file took its name, with the name: where a part or a note begins.
    std::vector<std::pair<int64_t, std::string>> namings() const
    {
        std::lock_guard lock(m_);
        return namings_;
    }

    // Puts every file, name and folder the recording touched back as the disk
    // held it; with a seed, the writes not yet synced are torn.
    void powerCut(std::optional<unsigned> seed = std::nullopt)
    {
        std::lock_guard lock(m_);
        // Undone last first. What came after a move on the disk did not reach
        // it either: the folder it left, removed since, is back too.
        for (auto moved = movedFolders_.rbegin(); moved != movedFolders_.rend(); ++moved)
            if (!moved->durable) {
                std::error_code ec;
                std::filesystem::create_directories(std::filesystem::path(moved->from).parent_path(), ec);
                ::rename(moved->to.c_str(), moved->from.c_str());
            }
        std::mt19937 random(seed.value_or(0));
        for (auto& [ino, f] : files_)
            f.landed = seed ? torn(f, random) : f.durable;
        const int hold = ::open(holding_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::set<ino_t> held;
        for (auto& [dirIno, d] : folders_)
            for (auto& [name, ino] : d.durable)
                if (ino && !held.count(*ino)
                    && ::linkat(AT_FDCWD, proc(files_.at(*ino).fd).c_str(), hold, holdName(*ino).c_str(),
                                AT_SYMLINK_FOLLOW) == 0)
                    held.insert(*ino);
        for (auto& [dirIno, d] : folders_)
            for (auto& [name, ino] : d.durable)
                ::unlinkat(d.fd, name.c_str(), 0);
        for (auto& [dirIno, d] : folders_)
            for (auto& [name, ino] : d.durable) {
                if (!ino)
                    continue;
                if (held.count(*ino))
                    ::linkat(hold, holdName(*ino).c_str(), d.fd, name.c_str(), 0);
                // It holds what landed; a file removed meanwhile that no link kept comes back as a new one.
                const int fd = ::openat(d.fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
                const std::string& bytes = files_.at(*ino).landed;
                (void)!::write(fd, bytes.data(), bytes.size());
                ::close(fd);
            }
        for (ino_t ino : held)
            ::unlinkat(hold, holdName(ino).c_str(), 0);
        ::close(hold);
        releaseRemoved();
        for (auto& [ino, f] : files_)
            if (f.cutInPlace >= 0 && (::ftruncate(f.cutInPlace, 0) != 0
                                      || ::pwrite(f.cutInPlace, f.landed.data(), f.landed.size(), 0)
                                          != ssize_t(f.landed.size())))
                std::fprintf(stderr, "CrashingFileOps: a file cut in place could not be put back\n");
        for (const MadeFolder& made : madeFolders_)
            if (!made.durable) {
                std::error_code ec;
                std::filesystem::remove_all(made.path, ec);
            }
    }

    // The clock that moves with the data buffers written through these operations.
    std::shared_ptr<SettableClock> clock() const { return clock_; }

    // Opens the folder at `path` and keeps it watched, as a folder opened
    // beneath one held is: its names are put back by a power cut.
    int watchFolder(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            std::lock_guard lock(m_);
            struct stat st {};
            ::fstat(fd, &st);
            if (!folders_.count(st.st_ino))
                folders_[st.st_ino] = Folder{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), {}};
        }
        return fd;
    }
    // Only an open that may create a file changes the disk; the rest reads.
    // createExclusive comes here too.
    int openAt(int dirfd, const std::string& name, int flags, mode_t mode) override
    {
        const bool creates = flags & O_CREAT;
        Logged e = about(creates ? Call::CreateExclusive : Call::Open, dirfd, name);
        e.flags = flags;
        e.mode = creates ? mode : 0;
        if (!creates)
            return looked(e, dirfd, name, [&] { return FileOps::openAt(dirfd, name, flags, mode); });
        runHooks(e, true);
        std::lock_guard lock(m_);
        keep(e, true);
        if (callFails(Call::CreateExclusive, dirfd, name) || callFails(Call::Name, dirfd, name) || !step(dirfd))
            return -1;
        touch(dirfd, name);
        const bool existed = inodeAt(dirfd, name).has_value();
        namings_.emplace_back(count_ - 1, name);
        const int fd = FileOps::openAt(dirfd, name, flags, mode);
        if (fd >= 0)
            log_.back().opened = typeOf(fd);
        return existed ? fd : created(fd);
    }
    int openBeneath(int dirfd, const std::string& relative, int flags) override
    {
        Logged e = about(Call::OpenBeneath, dirfd, relative);
        e.flags = flags;
        return looked(e, dirfd, relative, [&] { return FileOps::openBeneath(dirfd, relative, flags); });
    }
    int reopen(int pathFd, int flags) override
    {
        Logged e = about(Call::Reopen, pathFd);
        e.flags = flags;
        return looked(e, pathFd, {}, [&] { return FileOps::reopen(pathFd, flags); });
    }
    int statAt(int dirfd, const std::string& name, struct stat& st) override
    {
        const int rc = looked(about(Call::Stat, dirfd, name), dirfd, name,
                              [&] { return FileOps::statAt(dirfd, name, st); });
        if (rc == 0)
            shownAttached(st);
        return rc;
    }
    int fstat(int fd, struct stat& st) override
    {
        const int rc = FileOps::fstat(fd, st);
        if (rc == 0)
            shownAttached(st);
        return rc;
    }
    int fstatfs(int fd, struct statfs& st) override
    {
        const int rc = FileOps::fstatfs(fd, st);
        struct stat file {};
        std::lock_guard lock(m_);
        if (rc == 0 && attached_ && attached_->fileSystem && ::fstat(fd, &file) == 0
            && file.st_dev == attached_->device) {
            st.f_fsid.__val[0] = int(uint32_t(*attached_->fileSystem));
            st.f_fsid.__val[1] = int(uint32_t(*attached_->fileSystem >> 32));
        }
        return rc;
    }
    // From now on the file system on `device` shows itself as attached under
    // `asDevice` (the device number of every status of its files), and, when
    // given, with the file system id `fileSystem`: a disk attached again, or
    // another disk under a number the first one had.
    void attachAs(dev_t device, dev_t asDevice, std::optional<uint64_t> fileSystem = std::nullopt)
    {
        std::lock_guard lock(m_);
        attached_ = Attached{device, asDevice, fileSystem};
    }
    int listNames(int dirfd, std::vector<std::string>& names) override
    {
        return looked(about(Call::List, dirfd), dirfd, {}, [&] { return FileOps::listNames(dirfd, names); });
    }
    int makeFolder(int dirfd, const std::string& name, mode_t mode) override
    {
        Logged e = about(Call::MakeFolder, dirfd, name);
        e.mode = mode;
        runHooks(e, false);
        std::lock_guard lock(m_);
        keep(e, true);
        if (callFails(Call::MakeFolder, dirfd, name) || !step(dirfd))
            return -1;
        touch(dirfd, name);
        const int rc = FileOps::makeFolder(dirfd, name, mode);
        if (rc == 0) {
            // Gone after a power cut until the folder holding it is synced.
            const std::filesystem::path made = std::filesystem::path(pathOf(dirfd)) / name;
            madeFolders_.push_back({made.parent_path().string(), made.string(), false});
        }
        return rc;
    }
    int setMode(int fd, mode_t mode) override
    {
        Logged e = about(Call::SetMode, fd);
        e.mode = mode;
        runHooks(e, false);
        std::lock_guard lock(m_);
        keep(e, true);
        if (callFails(Call::SetMode, fd) || !step(fd))
            return -1;
        return FileOps::setMode(fd, mode);
    }
    int createUnnamed(int dirfd) override
    {
        const Logged e = about(Call::CreateUnnamed, dirfd);
        runHooks(e, false);
        std::lock_guard lock(m_);
        keep(e, unnamedFiles_);
        if (!unnamedFiles_) {
            errno = EOPNOTSUPP;
            return -1;
        }
        if (callFails(Call::CreateUnnamed, dirfd) || !step(dirfd))
            return -1;
        return created(FileOps::createUnnamed(dirfd));
    }
    int linkUnnamed(int fd, int dirfd, const std::string& name) override
    {
        const Logged e = about(Call::LinkUnnamed, dirfd, name);
        runHooks(e, true);
        std::lock_guard lock(m_);
        keep(e, true);
        if (callFails(Call::LinkUnnamed, dirfd, name) || callFails(Call::Name, dirfd, name) || !step(dirfd))
            return -1;
        touch(dirfd, name);
        namings_.emplace_back(count_ - 1, name);
        return FileOps::linkUnnamed(fd, dirfd, name);
    }
    int lock(int fd) override
    {
        const Logged e = about(Call::Lock, fd);
        runHooks(e, false);
        std::lock_guard lock(m_);
        keep(e, false);
        if (callFails(Call::Lock, fd))
            return -1;
        if (stopped_) {
            errno = EIO;
            return -1;
        }
        return FileOps::lock(fd);
    }
    // The `nth` read from now on (0: the next) fails with `error`, reading nothing.
    void failRead(int64_t nth, int error)
    {
        std::lock_guard lock(m_);
        readFault_ = ReadFault{reads_ + nth, error};
    }
    // The `nth` read from now on takes half of what it asks, and the file it
    // reads ends there for every later read through that descriptor: a file
    // cut while it is read.
    void shortenRead(int64_t nth)
    {
        std::lock_guard lock(m_);
        readFault_ = ReadFault{reads_ + nth, 0};
    }
    bool readFaulted() const
    {
        std::lock_guard lock(m_);
        return readFaulted_;
    }
    ssize_t pread(int fd, void* data, size_t size, off_t offset) override
    {
        {
            std::lock_guard lock(m_);
            // The path only where a fault chooses reads by it: every read would look it up.
            const bool byPath = std::any_of(callFaults_.begin(), callFaults_.end(),
                                            [](const ChosenFault& c) { return c.fault.call == Call::Read; });
            if (callFails(Call::Read, fd, byPath ? pathOf(fd) : std::string()))
                return -1;
            const int64_t nth = reads_++;
            if (readFault_ && nth == readFault_->at) {
                readFaulted_ = true;
                if (readFault_->error) {
                    errno = readFault_->error;
                    return -1;
                }
                endedReads_.insert(fd);
                return FileOps::pread(fd, data, size / 2, offset);
            }
            if (endedReads_.count(fd))
                return 0;
        }
        return FileOps::pread(fd, data, size, offset);
    }
    ssize_t write(int fd, const void* data, size_t size) override
    {
        const iovec whole{const_cast<void*>(data), size};
        return writev(fd, &whole, 1);
    }
    ssize_t writev(int fd, const iovec* parts, int count) override
    {
        const Logged e = about(Call::Write, fd);
        runHooks(e, false);
        std::lock_guard lock(m_);
        keep(e, true);
        if (callFails(Call::Write, fd) || !step(fd, true))
            return -1;
        if (writeLimit_ == 0)
            return 0;
        std::string bytes;
        for (int i = 0; i < count; ++i)
            bytes.append(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len);
        if (shortNow_) // never nothing: a write of nothing is no short write
            bytes.resize(std::max<size_t>(1, bytes.size() / 2));
        if (writeLimit_)
            bytes.resize(std::min(bytes.size(), *writeLimit_));
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        const ssize_t n = FileOps::write(fd, bytes.data(), bytes.size());
        if (n > 0)
            wrote(fd, at, bytes.data(), size_t(n));
        return n;
    }
    int truncate(int fd, off_t size) override
    {
        const Logged e = about(Call::Truncate, fd);
        runHooks(e, false);
        std::lock_guard lock(m_);
        keep(e, true);
        if (callFails(Call::Truncate, fd) || !step(fd))
            return -1;
        // A file opened without the operations (a repair cuts what it found)
        // is known from its first cut, and put back in place by a power cut.
        if (!fileOf(fd)) {
            know(inodeOf(fd), fd);
            fileOf(fd)->cutInPlace = openOf(fd, O_WRONLY | O_CLOEXEC);
        }
        const int rc = FileOps::truncate(fd, size);
        if (rc == 0)
            fileOf(fd)->unsynced.push_back({size, std::nullopt});
        return rc;
    }
    int fsync(int fd) override { return sync(fd); }
    int fdatasync(int fd) override { return sync(fd); }
    void startWriteback(int, off_t, off_t) override {}
    // rename() within one folder comes here too.
    int renameBetween(int fromDir, const std::string& from, int toDir, const std::string& to, bool replace) override
    {
        Logged e = about(Call::Rename, fromDir, from);
        e.to = to;
        runHooks(e, true);
        std::lock_guard lock(m_);
        keep(e, true);
        if (callFails(Call::Rename, fromDir, from) || callFails(Call::Name, toDir, to) || !step(fromDir))
            return -1;
        touch(fromDir, from);
        touch(toDir, to);
        keepRemoved(toDir, to);
        const int rc = FileOps::renameBetween(fromDir, from, toDir, to, replace);
        struct stat moved {};
        if (rc == 0 && ::fstatat(toDir, to.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(moved.st_mode))
            movedFolders_.push_back({pathOf(fromDir) + "/" + from, pathOf(toDir) + "/" + to, inodeOf(toDir)});
        return rc;
    }
    int unlink(int dirfd, const std::string& name) override
    {
        return removal(dirfd, name, true, [&] { return FileOps::unlink(dirfd, name); });
    }
    // An empty folder's removal counts as an unlink; a power cut does not
    // bring the folder back.
    int removeFolder(int dirfd, const std::string& name) override
    {
        return removal(dirfd, name, false, [&] { return FileOps::removeFolder(dirfd, name); });
    }
    int close(int fd) override
    {
        const Logged e = about(Call::Close, fd);
        runHooks(e, false);
        std::lock_guard lock(m_);
        keep(e, false);
        const bool fails = callFails(Call::Close, fd);
        const int err = errno;
        endedReads_.erase(fd);
        const int rc = FileOps::close(fd);
        if (!fails)
            return rc;
        errno = err;
        return -1;
    }

private:
    // What survives a power cut is this double's own model, so the system's
    // sync (slow on a busy disk, thousands of times a sweep) is not needed:
    // only a descriptor that is not open fails, as the real call would.
    static int syncedInThisModel(int fd) { return ::fcntl(fd, F_GETFD) == -1 ? -1 : 0; }

    // A change of a file since its last sync: bytes written at `at`, or a cut to `at`.
    struct Change {
        off_t at = 0;
        std::optional<std::string> bytes;
    };
    struct File {
        int fd = -1; // an open of its own: never holds the writer's lock
        std::string durable;
        int64_t unsyncedBuffers = 0;
        std::vector<Change> unsynced;
        std::string landed; // what the disk holds after the power cut
        int64_t bufferLeft = 0; // bytes of the data buffer being written still to come
        int cutInPlace = -1;    // a writable open of a file first known by its cut
    };
    struct MadeFolder {
        std::string parent; // made too, perhaps
        std::string path;
        bool durable = false; // its parent synced since
    };
    struct MovedFolder {
        std::string from, to;
        ino_t toFolder = 0;
        bool durable = false; // the folder it went to synced since
    };
    struct Folder {
        int fd = -1;
        std::map<std::string, std::optional<ino_t>> durable; // every name the recording touched
    };

    static std::string proc(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
    // /proc/self/fd, held open by the process: a look-up through it walks one
    // name where "/proc/self/fd/N" walks four, thousands of times a sweep. A
    // forked child opens its own (the one it inherits shows its parent's
    // descriptors); lock-free, for a child may fork while another thread is
    // here. -1 where there is no /proc.
    static int procFds()
    {
        static std::atomic<uint64_t> held{0}; // pid << 32 | descriptor + 1
        const uint64_t pid = uint64_t(uint32_t(::getpid()));
        uint64_t now = held.load(std::memory_order_acquire);
        if (now >> 32 == pid)
            return int(uint32_t(now)) - 1;
        const int fd = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The one it replaces may still be in another thread's hands: it is left open.
        if (held.compare_exchange_strong(now, pid << 32 | uint32_t(fd + 1), std::memory_order_acq_rel))
            return fd;
        if (fd >= 0)
            ::close(fd);
        return int(uint32_t(now)) - 1;
    }
    // The path of what is open at `fd` ("... (deleted)" once removed), as readlink(proc(fd)) gives it.
    static ssize_t linkOf(int fd, char* path, size_t size)
    {
        const int fds = procFds();
        return fds >= 0 ? ::readlinkat(fds, std::to_string(fd).c_str(), path, size)
                        : ::readlink(proc(fd).c_str(), path, size);
    }
    // What is open at `fd`, opened anew with `flags`, as open(proc(fd)) does.
    static int openOf(int fd, int flags)
    {
        const int fds = procFds();
        return fds >= 0 ? ::openat(fds, std::to_string(fd).c_str(), flags) : ::open(proc(fd).c_str(), flags);
    }

    // A call fault with what it met so far.
    struct ChosenFault {
        CallFault fault;
        int seen = 0; // calls that matched its choice so far
        bool met = false;

        // Whether this call meets the fault, or a failure after it; with errno when it does.
        bool fails(Call call, int target, const std::string& name)
        {
            if (met)
                for (const auto& [later, err] : fault.then)
                    if (later == call) {
                        errno = err;
                        return true;
                    }
            if (met && !fault.lasting)
                return false;
            const bool endsInName = name.size() >= fault.named.size()
                && name.compare(name.size() - fault.named.size(), fault.named.size(), fault.named) == 0;
            if (call != fault.call || !endsInName || pathOf(target).rfind(fault.beneath, 0) != 0
                || seen++ < fault.nth)
                return false;
            met = true;
            errno = fault.error;
            return true;
        }
    };

    bool callFails(Call call, int target, const std::string& name = {})
    {
        for (ChosenFault& chosen : callFaults_)
            if (chosen.fails(call, target, name))
                return true;
        return false;
    }

    // The call `call` on the file or folder open at `target`, with `name`
    // where it takes one, as the log keeps it.
    static Logged about(Call call, int target, const std::string& name = {})
    {
        Logged e{call};
        e.fd = target;
        e.name = name;
        struct stat st {};
        if (target == AT_FDCWD) {
            const std::filesystem::path full = std::filesystem::current_path() / name;
            e.on = full.parent_path().string();
            e.name = full.filename().string();
            ::stat(e.on.c_str(), &st);
        } else {
            e.on = pathOf(target);
            ::fstat(target, &st);
        }
        e.inode = st.st_ino;
        e.onFolder = S_ISDIR(st.st_mode);
        return e;
    }
    // A removal of `name` in `dirfd` by `call`, logged and cut as an unlink;
    // `keepsFile`: the removed file is kept for a power cut to bring back.
    int removal(int dirfd, const std::string& name, bool keepsFile, const std::function<int()>& call)
    {
        const Logged e = about(Call::Unlink, dirfd, name);
        runHooks(e, false);
        std::lock_guard lock(m_);
        keep(e, true);
        if (callFails(Call::Unlink, dirfd, name) || !step(dirfd))
            return -1;
        touch(dirfd, name);
        if (keepsFile)
            keepRemoved(dirfd, name);
        return call();
    }
    // Runs the hooks of the call `e`, and those of a naming for a call that gives a name.
    void runHooks(const Logged& e, bool naming) const
    {
        std::vector<std::function<void(const Logged&)>> chosen;
        {
            std::lock_guard lock(m_);
            for (const Call call : {e.call, Call::Name}) {
                if (call == Call::Name && !naming)
                    continue;
                if (const auto it = hooks_.find(call); it != hooks_.end())
                    chosen.insert(chosen.end(), it->second.begin(), it->second.end());
            }
        }
        for (const auto& hook : chosen)
            hook(e);
    }
    // Logs `e`, numbered when it is an operation (the lock held).
    void keep(Logged e, bool operation)
    {
        e.operation = operation ? count_ : -1;
        log_.push_back(std::move(e));
    }
    // A call that only reads: logged with what it opened, and failing only
    // where a call fault chooses it. The call itself runs outside the lock,
    // for the system's own may come back through the operations (a reopen
    // opens /proc/self/fd/N, a walk opens one component at a time).
    int looked(Logged e, int target, const std::string& name, const std::function<int()>& call)
    {
        runHooks(e, false);
        std::unique_lock lock(m_);
        const Call kind = e.call;
        keep(std::move(e), false);
        const size_t at = log_.size() - 1;
        if (callFails(kind, target, name))
            return -1;
        lock.unlock();
        const int rc = call();
        const int err = errno; // the call's, whatever comes after it
        lock.lock();
        if (rc >= 0 && (kind == Call::Open || kind == Call::OpenBeneath || kind == Call::Reopen))
            log_[at].opened = typeOf(rc);
        const Logged done = log_[at];
        std::vector<std::function<void(const Logged&)>> chosen;
        if (const auto hooks = afterHooks_.find(kind); hooks != afterHooks_.end())
            chosen = hooks->second;
        lock.unlock();
        for (const auto& hook : chosen)
            hook(done);
        errno = err;
        return rc;
    }
    int sync(int fd)
    {
        const Logged e = about(Call::Sync, fd);
        runHooks(e, false);
        std::lock_guard lock(m_);
        keep(e, true);
        if (callFails(Call::Sync, fd) || !syncStep(fd))
            return -1;
        const int rc = syncedInThisModel(fd);
        if (rc == 0)
            synced(fd);
        return rc;
    }
    // A status as attachAs() shows it.
    void shownAttached(struct stat& st) const
    {
        std::lock_guard lock(m_);
        if (attached_ && st.st_dev == attached_->device)
            st.st_dev = attached_->asDevice;
    }
    static mode_t typeOf(int fd)
    {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? st.st_mode & S_IFMT : 0;
    }
    static std::string holdName(ino_t ino) { return "held-" + std::to_string(ino); }
    static std::string removedName(ino_t ino) { return "removed-" + std::to_string(ino); }

    // The file at `name`, about to lose it, keeps a link in the holding folder:
    // a power cut that brings the name back brings back the same file (its
    // inode, by which a note knows it), as the disk would.
    void keepRemoved(int dirfd, const std::string& name)
    {
        const std::optional<ino_t> ino = inodeAt(dirfd, name);
        if (!ino || removed_.count(*ino))
            return;
        const int hold = ::open(holding_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (::linkat(dirfd, name.c_str(), hold, removedName(*ino).c_str(), 0) == 0)
            removed_.insert(*ino);
        ::close(hold);
    }
    void releaseRemoved()
    {
        const int hold = ::open(holding_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (ino_t ino : removed_)
            ::unlinkat(hold, removedName(ino).c_str(), 0);
        ::close(hold);
        removed_.clear();
    }

    // Whether the operation on `target` (a file or a folder) goes on, with
    // errno when it does not; `writes`: it writes data.
    bool step(int target = -1, bool writes = false)
    {
        shortNow_ = false;
        if (fault_ == Fault::DiskFull && count_ >= stopAt_ && stopAt_ >= 0) {
            ++count_;
            if (!writes)
                return true;
            if (!faulted_)
                faultAt(target);
            errno = ENOSPC;
            return false;
        }
        if (fault_ == Fault::DiskLost && count_ >= stopAt_ && stopAt_ >= 0 && !spared(target)) {
            if (!faulted_)
                faultAt(target);
            ++count_;
            errno = EIO;
            return false;
        }
        if (stopped_ || (count_ == stopAt_ && fault_ == Fault::Stop) || (cutAt_ > stopAt_ && count_ >= cutAt_)) {
            if (!stopped_ && !faulted_) // a cut after the fault keeps the fault's place
                faultAt(target);
            stopped_ = true;
            errno = EIO;
            return false;
        }
        if (count_++ != stopAt_)
            return true;
        switch (fault_) {
        case Fault::Stop:
        case Fault::DiskLost:
        case Fault::DiskFull:
            break;
        case Fault::NoSpace:
        case Fault::IoError:
            faultAt(target);
            errno = fault_ == Fault::NoSpace ? ENOSPC : EIO;
            return false;
        case Fault::ShortWrite:
            if (writes)
                faultAt(target);
            shortNow_ = writes;
            return true;
        case Fault::Interrupted:
            if (!writes)
                return true;
            faultAt(target);
            errno = EINTR;
            return false;
        }
        return true;
    }
    bool syncStep(int target)
    {
        const bool earlier = faulted_;
        const bool goesOn = step(target);
        faultedSync_ = faultedSync_ || (!earlier && faulted_);
        return goesOn;
    }
    bool spared(int target) const
    {
        char path[PATH_MAX] = {};
        return !spared_.empty() && target >= 0 && linkOf(target, path, sizeof path - 1) > 0
            && std::string(path).rfind(spared_, 0) == 0;
    }
    void faultAt(int target)
    {
        faulted_ = true;
        char path[PATH_MAX] = {};
        if (target >= 0 && linkOf(target, path, sizeof path - 1) > 0)
            faultedOn_ = path;
    }
    // The path of the folder open at `dirfd` (AT_FDCWD: the working folder).
    static std::string pathOf(int dirfd)
    {
        if (dirfd == AT_FDCWD)
            return std::filesystem::current_path().string();
        char path[PATH_MAX] = {};
        return dirfd >= 0 && linkOf(dirfd, path, sizeof path - 1) > 0 ? std::string(path)
                                                                                      : std::string();
    }
    // The unsynced changes of `f` as a power cut leaves them: they land in
    // order until one does not. Either that one is torn (a random prefix of
    // it lands), or none of it lands and the file keeps the size it grew to,
    // in zeros (the size reached the disk, the data did not).
    static std::string torn(const File& f, std::mt19937& random)
    {
        const bool zeros = std::uniform_int_distribution<int>(0, 1)(random) == 1;
        std::string bytes = f.durable;
        size_t grown = bytes.size();
        bool landing = true;
        for (const Change& c : f.unsynced) {
            const size_t at = size_t(c.at);
            grown = c.bytes ? std::max(grown, at + c.bytes->size()) : at;
            if (!landing)
                continue;
            if (!c.bytes) {
                bytes.resize(at);
                continue;
            }
            const size_t size = c.bytes->size();
            const size_t keep = zeros ? (std::uniform_int_distribution<int>(0, 3)(random) > 0 ? size : 0)
                                      : std::uniform_int_distribution<size_t>(0, size)(random);
            if (bytes.size() < at)
                bytes.resize(at, '\0');
            bytes.replace(at, std::min(keep, bytes.size() - at), c.bytes->substr(0, keep));
            landing = keep == size;
        }
        if (zeros && bytes.size() < grown)
            bytes.resize(grown, '\0');
        return bytes;
    }
    static std::optional<ino_t> inodeAt(int dirfd, const std::string& name)
    {
        struct stat st {};
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            return std::nullopt;
        return st.st_ino;
    }
    static ino_t inodeOf(int fd)
    {
        struct stat st {};
        ::fstat(fd, &st);
        return st.st_ino;
    }
    Folder* folderOf(int dirfd)
    {
        const auto it = folders_.find(inodeOf(dirfd));
        return it == folders_.end() ? nullptr : &it->second;
    }
    // The file at `ino`, known from now on with what it holds now.
    void know(ino_t ino, int fd)
    {
        if (files_.count(ino))
            return;
        const int own = openOf(fd, O_RDONLY | O_CLOEXEC);
        files_[ino] = File{own, contentOf(own), 0};
    }
    // Before a name first changes: what the disk holds under it is what stands
    // there now. A folder first seen here (opened by a root's walk) is known from now on.
    void touch(int dirfd, const std::string& name)
    {
        if (dirfd == AT_FDCWD)
            return;
        Folder* d = folderOf(dirfd);
        if (!d)
            d = &(folders_[inodeOf(dirfd)] = Folder{::fcntl(dirfd, F_DUPFD_CLOEXEC, 0), {}});
        if (d->durable.count(name))
            return;
        const std::optional<ino_t> ino = inodeAt(dirfd, name);
        d->durable[name] = ino;
        if (ino) {
            const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            know(*ino, fd);
            ::close(fd);
        }
    }
    int created(int fd)
    {
        if (fd >= 0) {
            const int own = openOf(fd, O_RDONLY | O_CLOEXEC);
            files_[inodeOf(fd)] = File{own, {}, 0};
        }
        return fd;
    }
    File* fileOf(int fd)
    {
        const auto it = files_.find(inodeOf(fd));
        return it == files_.end() ? nullptr : &it->second;
    }
    void wrote(int fd, off_t at, const char* data, size_t size)
    {
        File* f = fileOf(fd);
        if (!f)
            return;
        f->unsynced.push_back({at, std::string(data, size)});
        // A data buffer is a tag of kind 300, written in one write or, after a
        // short one, in several.
        if (f->bufferLeft == 0 && size >= 12 && std::memcmp(data, "\x00\x00\x01\x2c", 4) == 0) {
            uint32_t payload;
            std::memcpy(&payload, data + 8, 4);
            f->bufferLeft = 16 + int64_t(__builtin_bswap32(payload));
        }
        if (f->bufferLeft == 0)
            return;
        f->bufferLeft = std::max<int64_t>(0, f->bufferLeft - int64_t(size));
        if (f->bufferLeft == 0) {
            ++buffers_;
            ++writes_;
            clock_->advance(std::chrono::milliseconds(250));
            ++f->unsyncedBuffers;
        }
    }
    void synced(int fd)
    {
        const ino_t on = inodeOf(fd);
        for (MovedFolder& moved : movedFolders_)
            moved.durable = moved.durable || moved.toFolder == on;
        for (MadeFolder& made : madeFolders_) {
            struct stat parent {};
            made.durable = made.durable || (::stat(made.parent.c_str(), &parent) == 0 && parent.st_ino == on);
        }
        if (const auto d = folders_.find(on); d != folders_.end() && d->second.fd >= 0 && on == inodeOf(d->second.fd)) {
            for (auto& [name, ino] : d->second.durable) {
                ino = inodeAt(fd, name);
                if (ino) {
                    const int file = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                    know(*ino, file);
                    ::close(file);
                }
            }
            return;
        }
        auto it = files_.find(on);
        if (it == files_.end())
            return;
        it->second.durable = contentOf(it->second.fd);
        synced_ += it->second.unsyncedBuffers;
        it->second.unsyncedBuffers = 0;
        it->second.unsynced.clear();
    }

    mutable std::mutex m_;
    const int64_t stopAt_;
    int64_t cutAt_ = -1;
    const std::string holding_;
    const bool unnamedFiles_;
    const Fault fault_;
    int64_t count_ = 0;
    bool stopped_ = false;
    bool faulted_ = false;
    bool faultedSync_ = false;
    bool shortNow_ = false; // the write going on is cut short
    std::string faultedOn_;
    std::string spared_;
    std::vector<ChosenFault> callFaults_;
    std::map<Call, std::vector<std::function<void(const Logged&)>>> hooks_, afterHooks_;
    std::optional<size_t> writeLimit_;
    std::vector<Logged> log_;
    std::vector<MadeFolder> madeFolders_;
    std::vector<MovedFolder> movedFolders_;
    int64_t buffers_ = 0, synced_ = 0, writes_ = 0;
    struct ReadFault {
        int64_t at = 0;
        int error = 0; // 0: a short read
    };
    std::optional<ReadFault> readFault_;
    int64_t reads_ = 0;
    bool readFaulted_ = false;
    std::set<int> endedReads_; // descriptors whose file ended at a short read
    const std::shared_ptr<SettableClock> clock_ = std::make_shared<SettableClock>();
    struct Attached {
        dev_t device = 0, asDevice = 0;
        std::optional<uint64_t> fileSystem;
    };
    std::optional<Attached> attached_;
    std::vector<std::pair<int64_t, std::string>> namings_;
    std::map<ino_t, File> files_;
    std::map<ino_t, Folder> folders_;
    std::set<ino_t> removed_; // linked in the holding folder by keepRemoved()
};

// Whether the file system at `path` gives an id (statfs's f_fsid): without
// one, a disk attached again (attachAs()) is not told from another.
inline bool fileSystemGivesAnId(const std::string& path)
{
    struct statfs st {};
    return ::statfs(path.c_str(), &st) == 0 && (st.f_fsid.__val[0] != 0 || st.f_fsid.__val[1] != 0);
}

// The operations with every call of `call` failing with `error`, as on a disk
// that keeps refusing one step.
inline std::shared_ptr<CrashingFileOps> failingEvery(Call call, int error)
{
    auto ops = std::make_shared<CrashingFileOps>();
    ops->failCall(CallFault::always(call, error));
    return ops;
}

// Writes that give little: each takes at most three bytes and the first is
// interrupted; before them, the first `emptyWrites` take nothing at all while
// errno still holds `staleError`, as an earlier call left it.
inline std::shared_ptr<CrashingFileOps> grudgingWrites(int emptyWrites = 0, int staleError = ENOENT)
{
    auto ops = std::make_shared<CrashingFileOps>();
    ops->failCall({Call::Write, {}, emptyWrites, EINTR});
    ops->takeAtMost(emptyWrites > 0 ? 0 : 3);
    if (emptyWrites > 0) {
        CrashingFileOps* self = ops.get(); // the hook lives no longer than the double
        ops->before(Call::Write, [self, writes = 0, emptyWrites, staleError](const Logged&) mutable {
            if (++writes <= emptyWrites)
                errno = staleError;
            else if (writes == emptyWrites + 1)
                self->takeAtMost(3);
        });
    }
    return ops;
}

} // namespace recordertest
