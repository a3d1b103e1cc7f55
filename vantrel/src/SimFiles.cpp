#include "SimFiles.h"

#include "filesafe/Trees.h"
#include "filesafe/Walk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
    // The source is named by the caller and may sit in a folder others write
    // to: it is taken only when it is no link itself, and everything beneath it
    // is walked by descriptors, so a folder swapped for a link mid-copy is
    // never entered.
    const size_t slash = source.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : source.substr(0, slash);
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    if (!filesafe::isSingleComponent(name))
        return false;
    const filesafe::ChosenFolder from = filesafe::ChosenFolder::open(folder);
    const filesafe::ChosenFolder to = filesafe::ChosenFolder::open(targetDir);
    if (!from.valid() || !to.valid())
        return false;
    struct stat st {};
    if (::fstatat(from.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return false; // symlinks and special files are never copied
    filesafe::CopyReport report;
    int err = 0;
    return filesafe::copyTreeAt(from.fd(), name, to.fd(), report, err);
}

} // namespace Vantrel::Sim
