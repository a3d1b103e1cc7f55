#include "app/ConfigFileIo.h"

#include "app/Logging.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace vantrel::configio {

std::string formatJson(const nlohmann::json& document)
{
    return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// A fresh name beside `path` for the temporary file, created exclusively by the caller.
QByteArray temporaryName(const QByteArray& path)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = path + ".tmp-";
    for (int i = 0; i < 6; ++i)
        name += kLetters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kLetters) - 1)];
    return name;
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
    // A link in the file's place is refused, so the operator hears of it; one
    // planted after this look is replaced by the rename, never written through.
    struct stat existing {};
    const bool exists = ::lstat(target.constData(), &existing) == 0;
    if (exists && S_ISLNK(existing.st_mode))
        return failed(failure, Step::Open, ELOOP);
    if (exists && S_ISDIR(existing.st_mode))
        return failed(failure, Step::Open, EISDIR);

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(target);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return failed(failure, Step::Open, errno);
    const auto discard = [&](Step step, int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return failed(failure, step, error);
    };
    // The user's own file keeps the permissions they gave it; another user's
    // file in a shared folder passes nothing on.
    if (exists && S_ISREG(existing.st_mode) && existing.st_uid == ::geteuid()
        && ::fchmod(fd, existing.st_mode & 0777) != 0)
        return discard(Step::Open, errno);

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
        ::unlink(temporary.constData());
        return failed(failure, Step::Commit, error);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failed(failure, Step::Commit, error);
    }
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
