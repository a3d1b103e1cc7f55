#include "app/ConfigFileIo.h"

#include "app/Logging.h"

#include "filesafe/LimitedJson.h"
#include "filesafe/RegularFile.h"
#include "filesafe/Root.h"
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

namespace {

// Nothing there is nothing to keep; anything else is told.
bool cannotKeep(const std::string& ownerPrefix, const std::string& shown, int err)
{
    if (err == ENOENT)
        return true;
    vantrel::log::get("GUIBackend")->error("{} cannot keep unreadable file {} aside: {}", ownerPrefix, shown,
                                           std::strerror(err));
    return false;
}

} // namespace

bool keepUnreadableFile(const QString& path, const std::string& ownerPrefix)
{
    std::string name;
    const filesafe::Root folder = filesafe::Root::openFolderOf(QFile::encodeName(path).toStdString(), name);
    return keepUnreadableFile(folder, name, ownerPrefix);
}

bool keepUnreadableFile(const filesafe::Root& folder, const std::string& name, const std::string& ownerPrefix)
{
    if (!folder.valid())
        return cannotKeep(ownerPrefix, folder.pathOf(name), folder.err());
    std::string kept;
    int err = 0;
    if (!filesafe::keepAsideAt(folder.fd(), name, kept, err, filesafe::renameThrough(folder.ops())))
        return cannotKeep(ownerPrefix, folder.pathOf(name), err);
    vantrel::log::get("GUIBackend")->warn("{} moved unreadable file {} to {}", ownerPrefix, folder.pathOf(name),
                                          folder.pathOf(kept));
    return true;
}

} // namespace vantrel::configio
