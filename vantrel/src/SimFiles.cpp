#include "SimFiles.h"

#include "filesafe/AtomicWrite.h"
#include "filesafe/Trees.h"
#include "filesafe/Walk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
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

bool WriteFileAt(int dir, const std::string& shownDir, const std::string& name, const std::string& text,
                 bool exclusive, std::string* error)
{
    const std::string shown = shownDir + "/" + name;
    const auto failed = [&](int err) {
        if (error)
            *error = err == ELOOP ? shown + " is a link; nothing is written through it"
                : err == EISDIR   ? shown + " is a folder"
                                  : "Cannot write " + shown + ": " + std::strerror(err);
        return false;
    };
    if (!filesafe::isSingleComponent(name))
        return failed(EINVAL);
    if (!exclusive) {
        filesafe::WriteFailure failure;
        return filesafe::writeFileAtomicAt(dir, name, text, &failure) || failed(failure.error);
    }
    int err = 0;
    filesafe::OwnedFd fd = filesafe::createFileAt(dir, name, O_WRONLY, 0644, err);
    if (!fd.valid())
        return failed(err);
    if (!WriteAll(fd.get(), text))
        return failed(errno ? errno : EIO);
    return fd.close() || failed(errno);
}

bool WriteFileNoFollow(const std::string& path, const std::string& text, bool exclusive, std::string* error)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const filesafe::ChosenFolder chosen = filesafe::ChosenFolder::open(folder);
    if (!chosen.valid()) {
        if (error)
            *error = "Cannot open the folder " + folder + ": " + std::strerror(chosen.err());
        return false;
    }
    return WriteFileAt(chosen.fd(), folder, name, text, exclusive, error);
}

std::string UniqueFileAt(int dir, const std::string& prefix, const std::string& suffix)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i)
            name += kLetters[pick(engine)];
        name += suffix;
        int err = 0;
        if (filesafe::createFileAt(dir, name, O_WRONLY, 0600, err).valid())
            return name;
        if (err != EEXIST)
            break;
    }
    return {};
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
