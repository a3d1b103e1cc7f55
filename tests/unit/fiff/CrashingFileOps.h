#pragma once
// The recorder's file operations, counted: at operation K everything stops
// (that operation and every later one fail with EIO and change nothing), which
// leaves the files as a kill at that instant would. After a power cut
// (powerCut()) the files are further put back as the disk held them: data
// written since their file's last fsync or fdatasync are lost, and names
// created, renamed or removed since their folder's last fsync are as they were.
// Its clock moves a quarter of a second with every data buffer, so that the
// recorder's once-a-second syncs come at the same operations in every run.

#include "../../../vantrel/src/fiff/RecordingFileOps.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recordertest {

class CrashingFileOps final : public Vantrel::detail::RecordingFileOps {
public:
    // stopAt < 0: never stops. `holding`: an empty folder on the same file
    // system, where the power cut keeps files while it moves their names.
    CrashingFileOps(int64_t stopAt, std::string holding, bool unnamedFiles = true)
        : stopAt_(stopAt), holding_(std::move(holding)), unnamedFiles_(unnamedFiles)
    {
    }
    ~CrashingFileOps() override
    {
        for (auto& [ino, f] : files_)
            ::close(f.fd);
        for (auto& [ino, d] : folders_)
            ::close(d.fd);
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

    // Puts every file and name the recording touched back as the disk held it.
    void powerCut()
    {
        std::lock_guard lock(m_);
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
                // A file removed meanwhile comes back as a new one with what it held.
                const int fd = ::openat(d.fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
                const std::string& bytes = files_.at(*ino).durable;
                (void)!::write(fd, bytes.data(), bytes.size());
                ::close(fd);
            }
        for (ino_t ino : held)
            ::unlinkat(hold, holdName(ino).c_str(), 0);
        ::close(hold);
    }

    int openFolder(const std::string& path) override
    {
        const int fd = RecordingFileOps::openFolder(path);
        if (fd >= 0) {
            std::lock_guard lock(m_);
            struct stat st {};
            ::fstat(fd, &st);
            if (!folders_.count(st.st_ino))
                folders_[st.st_ino] = Folder{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), {}};
        }
        return fd;
    }
    int openFolderBeneath(int rootfd, const std::string& relative, bool create,
                          filesafe::BeneathFailure& failure) override
    {
        const int fd = RecordingFileOps::openFolderBeneath(rootfd, relative, create, failure);
        if (fd >= 0) {
            std::lock_guard lock(m_);
            struct stat st {};
            ::fstat(fd, &st);
            if (!folders_.count(st.st_ino))
                folders_[st.st_ino] = Folder{::fcntl(fd, F_DUPFD_CLOEXEC, 0), {}};
        }
        return fd;
    }
    int createUnnamed(int dirfd) override
    {
        if (!unnamedFiles_) {
            errno = EOPNOTSUPP;
            return -1;
        }
        std::lock_guard lock(m_);
        if (!step())
            return -1;
        return created(RecordingFileOps::createUnnamed(dirfd));
    }
    int createExclusive(int dirfd, const std::string& name) override
    {
        std::lock_guard lock(m_);
        if (!step())
            return -1;
        touch(dirfd, name);
        namings_.emplace_back(count_ - 1, name);
        return created(RecordingFileOps::createExclusive(dirfd, name));
    }
    int linkUnnamed(int fd, int dirfd, const std::string& name) override
    {
        std::lock_guard lock(m_);
        if (!step())
            return -1;
        touch(dirfd, name);
        namings_.emplace_back(count_ - 1, name);
        return RecordingFileOps::linkUnnamed(fd, dirfd, name);
    }
    int lock(int fd) override
    {
        std::lock_guard lock(m_);
        if (stopped_) {
            errno = EIO;
            return -1;
        }
        return RecordingFileOps::lock(fd);
    }
    ssize_t write(int fd, const void* data, size_t size) override
    {
        std::lock_guard lock(m_);
        if (!step())
            return -1;
        const ssize_t n = RecordingFileOps::write(fd, data, size);
        if (n == ssize_t(size))
            wrote(fd, static_cast<const char*>(data), size);
        return n;
    }
    ssize_t writev(int fd, const iovec* parts, int count) override
    {
        std::lock_guard lock(m_);
        if (!step())
            return -1;
        size_t size = 0;
        for (int i = 0; i < count; ++i)
            size += parts[i].iov_len;
        const ssize_t n = RecordingFileOps::writev(fd, parts, count);
        if (n == ssize_t(size) && count > 0)
            wrote(fd, static_cast<const char*>(parts[0].iov_base), parts[0].iov_len);
        return n;
    }
    int truncate(int fd, off_t size) override
    {
        std::lock_guard lock(m_);
        return step() ? RecordingFileOps::truncate(fd, size) : -1;
    }
    int fsync(int fd) override
    {
        std::lock_guard lock(m_);
        if (!step())
            return -1;
        const int rc = RecordingFileOps::fsync(fd);
        if (rc == 0)
            synced(fd);
        return rc;
    }
    int fdatasync(int fd) override
    {
        std::lock_guard lock(m_);
        if (!step())
            return -1;
        const int rc = RecordingFileOps::fdatasync(fd);
        if (rc == 0)
            synced(fd);
        return rc;
    }
    void startWriteback(int, off_t, off_t) override {}
    int rename(int dirfd, const std::string& from, const std::string& to, bool replace) override
    {
        std::lock_guard lock(m_);
        if (!step())
            return -1;
        touch(dirfd, from);
        touch(dirfd, to);
        return RecordingFileOps::rename(dirfd, from, to, replace);
    }
    int unlink(int dirfd, const std::string& name) override
    {
        std::lock_guard lock(m_);
        if (!step())
            return -1;
        touch(dirfd, name);
        return RecordingFileOps::unlink(dirfd, name);
    }
    Clock::time_point now() override
    {
        std::lock_guard lock(m_);
        return Clock::time_point() + std::chrono::milliseconds(250) * writes_;
    }

private:
    struct File {
        int fd = -1; // an open of its own: never holds the writer's lock
        std::string durable;
        int64_t unsyncedBuffers = 0;
    };
    struct Folder {
        int fd = -1;
        std::map<std::string, std::optional<ino_t>> durable; // every name the recording touched
    };

    static std::string proc(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
    static std::string holdName(ino_t ino) { return "held-" + std::to_string(ino); }

    bool step()
    {
        if (stopped_ || count_ == stopAt_) {
            stopped_ = true;
            errno = EIO;
            return false;
        }
        ++count_;
        return true;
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
    static std::string contentOf(int fd)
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
        const int own = ::open(proc(fd).c_str(), O_RDONLY | O_CLOEXEC);
        files_[ino] = File{own, contentOf(own), 0};
    }
    // Before a name first changes: what the disk holds under it is what stands there now.
    void touch(int dirfd, const std::string& name)
    {
        Folder* d = folderOf(dirfd);
        if (!d || d->durable.count(name))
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
            const int own = ::open(proc(fd).c_str(), O_RDONLY | O_CLOEXEC);
            files_[inodeOf(fd)] = File{own, {}, 0};
        }
        return fd;
    }
    void wrote(int fd, const char* first, size_t firstSize)
    {
        // A data buffer is one write that starts with its tag header (kind 300).
        if (firstSize >= 4 && std::memcmp(first, "\x00\x00\x01\x2c", 4) == 0) {
            ++buffers_;
            ++writes_;
            const auto it = files_.find(inodeOf(fd));
            if (it != files_.end())
                ++it->second.unsyncedBuffers;
        }
    }
    void synced(int fd)
    {
        if (Folder* d = folderOf(fd); d && d->fd >= 0 && inodeOf(fd) == inodeOf(d->fd)) {
            for (auto& [name, ino] : d->durable) {
                ino = inodeAt(fd, name);
                if (ino) {
                    const int file = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                    know(*ino, file);
                    ::close(file);
                }
            }
            return;
        }
        auto it = files_.find(inodeOf(fd));
        if (it == files_.end())
            return;
        it->second.durable = contentOf(it->second.fd);
        synced_ += it->second.unsyncedBuffers;
        it->second.unsyncedBuffers = 0;
    }

    mutable std::mutex m_;
    const int64_t stopAt_;
    const std::string holding_;
    const bool unnamedFiles_;
    int64_t count_ = 0;
    bool stopped_ = false;
    int64_t buffers_ = 0, synced_ = 0, writes_ = 0;
    std::vector<std::pair<int64_t, std::string>> namings_;
    std::map<ino_t, File> files_;
    std::map<ino_t, Folder> folders_;
};

} // namespace recordertest
