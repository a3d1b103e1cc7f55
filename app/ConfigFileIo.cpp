#include "app/ConfigFileIo.h"

#include "app/Logging.h"

#include "filesafe/LimitedJson.h"
#include "filesafe/RegularFile.h"
#include "filesafe/Tables.h"

#include <nlohmann/json.hpp>

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>

namespace vantrel::configio {

std::string formatJson(const nlohmann::json& document)
{
    return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool writeFileAtomically(const QString& path, const std::string& text, WriteFailure* failure,
                         const WriteOptions& options)
{
    return filesafe::writeFileAtomic(QFile::encodeName(path).toStdString(), text, failure, options);
}

std::optional<std::string> readWholeFile(const QString& path, ReadFailure* failure)
{
    return readOpenedFile(filesafe::openChosenFile(QFile::encodeName(path).toStdString(), O_RDONLY), failure);
}

std::optional<std::string> readOpenedFile(const filesafe::RegularFile& file, ReadFailure* failure)
{
    const auto refuse = [failure](ReadFailure why) -> std::optional<std::string> {
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    if (file.status != filesafe::RegularFile::Status::Open)
        return refuse(ReadFailure::Unreadable);
    std::string text;
    int err = 0;
    switch (filesafe::readWhole(file.fd.get(), file.st, filesafe::kMaxFileBytes, text, err)) {
    case filesafe::BoundedRead::Read:
        return text;
    case filesafe::BoundedRead::TooLarge:
        return refuse(ReadFailure::TooLarge);
    case filesafe::BoundedRead::Failed:
        break;
    }
    return refuse(ReadFailure::Unreadable);
}

nlohmann::json parseJson(std::string_view text)
{
    return filesafe::parseJson(text);
}

std::optional<nlohmann::json> readJsonFile(const QString& path)
{
    ReadFailure failure = ReadFailure::Unreadable;
    const std::optional<std::string> text = readWholeFile(path, &failure);
    if (text)
        return parseJson(*text);
    if (failure == ReadFailure::TooLarge)
        throw nlohmann::json::out_of_range::create(
            408, path.toStdString() + " is larger than " + std::to_string(filesafe::kMaxFileBytes >> 20) + " MiB",
            nullptr);
    return std::nullopt;
}

bool keepUnreadableFile(const QString& path, const std::string& ownerPrefix)
{
    const std::string native = QFile::encodeName(path).toStdString();
    const std::size_t slash = native.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    auto log = vantrel::log::get("GUIBackend");
    const auto cannot = [&](int err) {
        // Nothing there: nothing to keep.
        if (err == ENOENT)
            return true;
        log->error("{} cannot keep unreadable file {} aside: {}", ownerPrefix, native, std::strerror(err));
        return false;
    };
    const filesafe::OwnedFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return cannot(errno);
    std::string kept;
    int err = 0;
    if (!filesafe::keepAsideAt(dir.get(), name, kept, err))
        return cannot(err);
    const std::string keptPath = slash == std::string::npos ? kept : native.substr(0, slash + 1) + kept;
    log->warn("{} moved unreadable file {} to {}", ownerPrefix, native, keptPath);
    return true;
}

} // namespace vantrel::configio
