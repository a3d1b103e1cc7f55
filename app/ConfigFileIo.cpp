#include "app/ConfigFileIo.h"

#include "app/Logging.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantrel::configio {

std::string formatJson(const nlohmann::json& document)
{
    return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool writeFileAtomically(const QString& path, const std::string& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<std::string> readWholeFile(const QString& path)
{
    // Opened without blocking, so that a FIFO in the file's place cannot stall
    // the caller, and checked on the descriptor, so nothing can swap the file
    // between the check and the read.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

nlohmann::json parseJson(const std::string& text)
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
