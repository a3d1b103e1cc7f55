#include "SimFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel::Sim {

namespace {
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}
}

bool WriteFileNoFollow(const std::string& path, const std::string& text, bool exclusive)
{
    if (path.empty())
        return false;
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    const bool written = WriteAll(fd, text);
    return ::close(fd) == 0 && written;
}

std::string UniqueFile(const std::string& dir, const std::string& prefix, const std::string& suffix)
{
    std::string pattern = dir + "/" + prefix + "XXXXXX" + suffix;
    std::string buffer = pattern;
    const int fd = ::mkstemps(buffer.data(), int(suffix.size()));
    if (fd < 0)
        return {};
    ::close(fd);
    return buffer;
}

std::string UniqueFolder(const std::string& dir, const std::string& prefix)
{
    std::string buffer = dir + "/" + prefix + "XXXXXX";
    if (!::mkdtemp(buffer.data()))
        return {};
    return buffer;
}

bool MakeDirectories(const std::string& dir)
{
    if (dir.empty())
        return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty())
            continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CopyNoFollow(const std::string& source, const std::string& targetDir)
{
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0)
        return false;
    const size_t slash = source.find_last_of('/');
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return false;
    const std::string target = targetDir + "/" + name;
    if (S_ISREG(st.st_mode)) {
        const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0)
            return false;
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out < 0) {
            ::close(in);
            return false;
        }
        char buffer[65536];
        bool ok = true;
        while (true) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            if (!WriteAll(out, std::string(buffer, size_t(n)))) {
                ok = false;
                break;
            }
        }
        ::close(in);
        return ::close(out) == 0 && ok;
    }
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(target.c_str(), 0755) != 0)
            return false;
        const int dfd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dfd < 0)
            return false;
        DIR* d = ::fdopendir(dfd);
        if (!d) {
            ::close(dfd);
            return false;
        }
        bool ok = true;
        while (dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            struct stat child {};
            const std::string path = source + "/" + e->d_name;
            if (::lstat(path.c_str(), &child) != 0 || S_ISLNK(child.st_mode))
                continue;
            ok = CopyNoFollow(path, target) && ok;
        }
        ::closedir(d);
        return ok;
    }
    return false; // symlinks and special files are never copied
}

} // namespace Vantrel::Sim
