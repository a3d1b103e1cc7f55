#include "app/ConfigFileIo.h"

#include "app/Logging.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace vantrel::configio {

std::string formatJson(const nlohmann::json& document)
{
    return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr qsizetype kSuffixLength = 6;

// A fresh name for the temporary file of `name`, created exclusively by the caller.
QByteArray temporaryName(const QByteArray& name)
{
    QByteArray temporary = name + ".tmp-";
    for (qsizetype i = 0; i < kSuffixLength; ++i)
        temporary += kLetters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kLetters) - 1)];
    return temporary;
}

// "<name>.tmp-" and six letters or digits: a temporary file of `name` that a
// save cut short left behind.
bool isLeftoverOf(QByteArrayView entry, const QByteArray& name)
{
    const QByteArray prefix = name + ".tmp-";
    if (entry.size() != prefix.size() + kSuffixLength || !entry.startsWith(prefix))
        return false;
    const QByteArrayView suffix = entry.sliced(prefix.size());
    return std::all_of(suffix.begin(), suffix.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Removes the regular files among the leftovers of `name` in the folder `dir`.
// A link or anything else of that name is left alone; unlink never follows one.
void removeLeftovers(int dir, const QByteArray& name)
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
        if (!isLeftoverOf(QByteArrayView(entry->d_name), name))
            continue;
        struct stat info {};
        if (::fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(dir, entry->d_name, 0);
    }
    ::closedir(entries);
}

bool failed(WriteFailure* failure, WriteFailure::Step step, int error)
{
    if (failure)
        *failure = {step, error};
    return false;
}

} // namespace

bool writeFileAtomically(const QString& path, const std::string& text, WriteFailure* failure)
{
    using Step = WriteFailure::Step;
    if (path.isEmpty())
        return failed(failure, Step::Open, ENOENT);
    const QByteArray target = QFile::encodeName(path);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folderPath = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.first(slash);
    const QByteArray name = slash < 0 ? target : target.sliced(slash + 1);
    if (name.isEmpty())
        return failed(failure, Step::Open, EISDIR);
    // Everything below is done relative to the folder, opened once: a link as
    // the folder itself (one the operator chose) is followed, as any path is.
    const int folder = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return failed(failure, Step::Open, errno);
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });

    // A link in the file's place is refused, so the operator hears of it; one
    // planted after this look is replaced by the rename, never written through.
    struct stat existing {};
    const bool exists = ::fstatat(folder, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(existing.st_mode))
        return failed(failure, Step::Open, ELOOP);
    if (exists && S_ISDIR(existing.st_mode))
        return failed(failure, Step::Open, EISDIR);
    removeLeftovers(folder, name);

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(name);
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return failed(failure, Step::Open, errno);
    const auto discard = [&](Step step, int error) {
        ::close(fd);
        ::unlinkat(folder, temporary.constData(), 0);
        return failed(failure, step, error);
    };
    // The user's own file keeps the permissions they gave it; another user's
    // file in a shared folder passes on none that the umask would not give, and
    // takes none away from what it had.
    if (exists && S_ISREG(existing.st_mode)) {
        struct stat created {};
        if (::fstat(fd, &created) != 0)
            return discard(Step::Open, errno);
        const mode_t previous = existing.st_mode & 0777;
        const mode_t mode = existing.st_uid == ::geteuid() ? previous : (created.st_mode & previous);
        if (mode != (created.st_mode & 0777) && ::fchmod(fd, mode) != 0)
            return discard(Step::Open, errno);
    }

    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return discard(Step::Write, errno);
        done += static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0)
        return discard(Step::Commit, errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlinkat(folder, temporary.constData(), 0);
        return failed(failure, Step::Commit, error);
    }
    if (::renameat(folder, temporary.constData(), folder, name.constData()) != 0) {
        const int error = errno;
        ::unlinkat(folder, temporary.constData(), 0);
        return failed(failure, Step::Commit, error);
    }
    // The rename is on disk only once the folder is; some file systems cannot
    // sync a folder (EINVAL), and there it is as durable as they make it.
    if (::fsync(folder) != 0 && errno != EINVAL)
        return failed(failure, Step::Commit, errno);
    return true;
}

std::optional<std::string> readWholeFile(const QString& path, ReadFailure* failure)
{
    const auto refuse = [failure](ReadFailure why) -> std::optional<std::string> {
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    // Opened without blocking, so that a FIFO in the file's place cannot stall
    // the caller, and checked on the descriptor, so nothing can swap the file
    // between the check and the read.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(ReadFailure::Unreadable);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse(ReadFailure::Unreadable);
    }
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxJsonFileBytes) {
        ::close(fd);
        return refuse(ReadFailure::TooLarge);
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return refuse(ReadFailure::Unreadable);
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        // The size seen before may not hold: the file can grow while it is read.
        if (text.size() > kMaxJsonFileBytes) {
            ::close(fd);
            return refuse(ReadFailure::TooLarge);
        }
    }
    ::close(fd);
    return text;
}

nlohmann::json parseJson(std::string_view text)
{
    using json = nlohmann::json;
    // The callback sees each container start with the number of containers
    // around it; refusing there stops the parse before a deep value is built.
    const json::parser_callback_t limitDepth = [](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)
            && depth >= kMaxJsonDepth)
            throw json::out_of_range::create(
                406, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels", nullptr);
        return true;
    };
    return json::parse(text, limitDepth, true, false);
}

std::optional<nlohmann::json> readJsonFile(const QString& path)
{
    ReadFailure failure = ReadFailure::Unreadable;
    const std::optional<std::string> text = readWholeFile(path, &failure);
    if (text)
        return parseJson(*text);
    if (failure == ReadFailure::TooLarge)
        throw nlohmann::json::out_of_range::create(
            408, path.toStdString() + " is larger than " + std::to_string(kMaxJsonFileBytes >> 20) + " MiB", nullptr);
    return std::nullopt;
}

bool keepUnreadableFile(const QString& path, const std::string& ownerPrefix)
{
    if (!QFileInfo::exists(path))
        return true;
    const QString badPath =
        path + QStringLiteral(".bad-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
    if (!QFile::rename(path, badPath))
        return false;
    vantrel::log::get("GUIBackend")
        ->warn("{} moved unreadable file {} to {}", ownerPrefix, path.toStdString(), badPath.toStdString());
    return true;
}

} // namespace vantrel::configio
