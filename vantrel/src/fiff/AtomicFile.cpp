#include "fiff/AtomicFile.h"

#include "fiff/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel::detail {

namespace {

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kSuffixLength = 6;

// The folder part ("." when there is none) and the name part of `path`.
std::pair<std::string, std::string> splitPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// A fresh name for the temporary file of `name`, created exclusively by the caller.
std::string temporaryName(const std::string& name)
{
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string temporary = name + ".tmp-";
    for (std::size_t i = 0; i < kSuffixLength; ++i)
        temporary += kLetters[pick(engine)];
    return temporary;
}

// "<name>.tmp-" and six letters or digits: a temporary file of `name` that a
// save cut short left behind.
bool isLeftoverOf(const std::string& entry, const std::string& name)
{
    const std::string prefix = name + ".tmp-";
    const auto isSuffixLetter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    return entry.size() == prefix.size() + kSuffixLength && entry.compare(0, prefix.size(), prefix) == 0
        && std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(), isSuffixLetter);
}

// Removes the regular files among the leftovers of `name` in the folder `dir`.
// A link or anything else of that name is left alone; unlink never follows one.
void removeLeftovers(int dir, const std::string& name)
{
    const int listing = ::dup(dir);
    if (listing < 0)
        return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (!isLeftoverOf(entry->d_name, name))
            continue;
        struct stat info {};
        if (::fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(dir, entry->d_name, 0);
    }
    ::closedir(entries);
}

// The permission bits the replacement of `existing` gets, `created` being those
// the umask gave it: the operator's own file keeps its bits, another user's file
// narrows them and never widens them.
mode_t replacementMode(const struct stat& existing, mode_t created)
{
    const mode_t previous = existing.st_mode & 0777;
    return existing.st_uid == ::geteuid() ? previous : (created & previous);
}

std::string localStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &local);
    return stamp;
}

} // namespace

bool writeFileAtomic(const std::string& path, const std::string& content, int& err)
{
    const auto fail = [&err](int error) {
        err = error;
        return false;
    };
    const auto [folderPath, name] = splitPath(path);
    if (name.empty())
        return fail(path.empty() ? ENOENT : EISDIR);
    // Everything below is done relative to the folder, opened once: a link as
    // the folder itself (one the operator chose) is followed, as any path is.
    const OwnedFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return fail(errno);
    struct stat existing {};
    const bool exists = ::fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(existing.st_mode))
        return fail(ELOOP);
    if (exists && S_ISDIR(existing.st_mode))
        return fail(EISDIR);
    removeLeftovers(folder.get(), name);

    std::string temporary;
    int created = -1;
    for (int attempt = 0; attempt < 100 && created < 0; ++attempt) {
        temporary = temporaryName(name);
        created = ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0666);
        if (created < 0 && errno != EEXIST)
            break;
    }
    if (created < 0)
        return fail(errno);
    OwnedFd file(created);
    const auto discard = [&](int error) {
        file.close();
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return fail(error);
    };
    if (exists && S_ISREG(existing.st_mode)) {
        struct stat fresh {};
        if (::fstat(file.get(), &fresh) != 0)
            return discard(errno);
        const mode_t mode = replacementMode(existing, fresh.st_mode & 0777);
        if (mode != (fresh.st_mode & 0777) && ::fchmod(file.get(), mode) != 0)
            return discard(errno);
    }
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(file.get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return discard(errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(file.get()) != 0)
        return discard(errno);
    if (!file.close()) {
        const int closeError = errno;
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return fail(closeError);
    }
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return fail(error);
    }
    // Some file systems cannot sync a folder (EINVAL); there the rename is as
    // durable as they make it.
    if (::fsync(folder.get()) != 0 && errno != EINVAL)
        return fail(errno);
    return true;
}

DatasetFileRead readDatasetFile(const std::string& path)
{
    using Status = DatasetFileRead::Status;
    DatasetFileRead result;
    const RegularFile file = openRegularFile(path, O_RDONLY);
    switch (file.status) {
    case RegularFile::Status::Open:
        break;
    case RegularFile::Status::Missing:
        result.status = Status::Missing;
        return result;
    case RegularFile::Status::NotRegular:
        result.status = Status::Unreadable;
        result.reason = file.err == ELOOP ? "it is a link" : "it is not a regular file";
        return result;
    case RegularFile::Status::Failed:
        result.status = Status::Unreadable;
        result.reason = std::strerror(file.err);
        return result;
    }
    int err = 0;
    switch (readWhole(file.fd.get(), file.st, kMaxSideFileBytes, result.content, err)) {
    case BoundedRead::Read:
        result.status = Status::Read;
        break;
    case BoundedRead::TooLarge:
        result.status = Status::Unreadable;
        result.reason = "it is larger than " + std::to_string(kMaxSideFileBytes >> 20) + " MB";
        break;
    case BoundedRead::Failed:
        result.status = Status::Unreadable;
        result.reason = std::strerror(err);
        break;
    }
    return result;
}

bool keepUnreadableFile(const std::string& path, const std::string& reason, const Notify& notify, int& err)
{
    // A folder at the name is no file to keep aside: the write refuses it.
    struct stat taken {};
    if (::lstat(path.c_str(), &taken) == 0 && S_ISDIR(taken.st_mode)) {
        err = EISDIR;
        return false;
    }
    const std::string base = path + ".bad-" + localStamp();
    std::string kept = base;
    for (int number = 2; ::lstat(kept.c_str(), &taken) == 0; ++number) {
        if (number > 100) {
            err = EEXIST;
            return false;
        }
        kept = base + "-" + std::to_string(number);
    }
    if (std::rename(path.c_str(), kept.c_str()) != 0) {
        err = errno;
        return false;
    }
    if (notify)
        notify(path + " could not be read (" + reason + "); it was kept as " + kept + " and written anew");
    return true;
}

bool readForRewrite(const std::string& path, std::string& content, const Notify& notify, int& err)
{
    DatasetFileRead read = readDatasetFile(path);
    content.clear();
    switch (read.status) {
    case DatasetFileRead::Status::Read:
        content = std::move(read.content);
        return true;
    case DatasetFileRead::Status::Missing:
        return true;
    case DatasetFileRead::Status::Unreadable:
        break;
    }
    return keepUnreadableFile(path, read.reason, notify, err);
}

bool makeDirectories(const std::string& path, int& err)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec || !std::filesystem::is_directory(path, ec)) {
        err = ec ? ec.value() : ENOTDIR;
        return false;
    }
    return true;
}

} // namespace Vantrel::detail
