#pragma once
// File operations that note every folder made (its parent's inode and its name)
// and every sync (the inode synced) in the order they came, with a failure that
// can be planted on making one name. `Base` is filesafe::FileOps or one derived
// from it, such as the recorder's operations.

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>

namespace filesafetest {

inline ino_t inodeOf(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

inline ino_t inodeOf(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

template <class Base>
class FolderSyncLog final : public Base {
public:
    struct Event {
        bool made; // else a sync
        ino_t folder;
        std::string name;
    };

    void failMaking(const std::string& name, int err)
    {
        failName_ = name;
        failErr_ = err;
    }
    std::vector<Event> events() const
    {
        std::lock_guard lock(m_);
        return events_;
    }

    int makeFolder(int dirfd, const std::string& name, mode_t mode) override
    {
        const std::string last = std::filesystem::path(name).filename().string();
        if (!failName_.empty() && last == failName_) {
            errno = failErr_;
            return -1;
        }
        const int rc = Base::makeFolder(dirfd, name, mode);
        if (rc == 0) {
            // The parent of a name made by path is found by its path.
            const ino_t parent =
                dirfd == AT_FDCWD ? inodeOf(std::filesystem::path(name).parent_path()) : inodeOf(dirfd);
            std::lock_guard lock(m_);
            events_.push_back({true, parent, last});
        }
        return rc;
    }
    int fsync(int fd) override
    {
        const int rc = Base::fsync(fd);
        if (rc == 0) {
            std::lock_guard lock(m_);
            events_.push_back({false, inodeOf(fd), {}});
        }
        return rc;
    }

private:
    mutable std::mutex m_;
    std::vector<Event> events_;
    std::string failName_;
    int failErr_ = 0;
};

} // namespace filesafetest
