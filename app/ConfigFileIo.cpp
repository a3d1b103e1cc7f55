/*
 * Reads and writes configuration files through the filesafe layer and turns its error codes into
 * reasons a user can read. Writing opens the target's folder first and then replaces the file by
 * name within it. Reading goes from an opened file through readOpenedFile, which yields either the
 * text or a ReadFailure. A file whose content cannot be used is moved aside by keepUnreadableFile,
 * and its result tells the caller whether the path is now free.
 */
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
    // With the replace handler, invalid UTF-8 in a string becomes the replacement character; the
    // default handler would throw and the document could not be written.
    return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

filesafe::Result<void> writeFileAtomically(const QString& path, const std::string& text,
                                           const WriteOptions& options)
{
    const std::string target = QFile::encodeName(path).toStdString();
    const auto refuse = [&target](int err) {
        return filesafe::Error(err, target, filesafe::Error::Operation::OpenFile);
    };
    if (target.empty())
        return refuse(ENOENT);
    // The folder is the operator's or the application's choice: a link there is followed, once.
    const filesafe::Result<filesafe::FolderOfFile> opened = filesafe::Root::openFolderOf(target, filesafe::systemFileOps());
    // The folder opened but the path names no file in it, so it is reported as a folder.
    if (opened && opened->name.empty())
        return refuse(EISDIR);
    // A path ending in "/" is reported as a folder whatever the open failed with, for example when
    // that folder does not exist.
    if (!opened)
        return refuse(target.back() == '/' ? EISDIR : opened.error().error);
    const auto& [folder, name] = *opened;
    filesafe::Result<void> written = filesafe::writeFileAtomicAt(folder.ops(), folder.fd(), name, text, options);
    if (written)
        return written;
    // The write knew just the name within the folder; the error gets the whole path back so that
    // messages show which file was meant.
    filesafe::Error failure = written.error();
    failure.component = target;
    return failure;
}

std::optional<std::string> readWholeFile(const QString& path, ReadFailure* failure)
{
    return readOpenedFile(
        filesafe::openChosenFile(*filesafe::systemFileOps(), QFile::encodeName(path).toStdString(), O_RDONLY), failure);
}

std::string ReadFailure::text() const
{
    switch (reason) {
    case Reason::Missing:
        return "it does not exist";
    case Reason::Link:
        return "it is a link, which is not followed";
    case Reason::Folder:
        return "it is a folder, not a file";
    case Reason::NotRegular:
        return "it is not a regular file (a FIFO, socket or device is not opened)";
    case Reason::OtherNames:
        return "it has other names (hard links)";
    case Reason::Busy:
        return "it is busy (in use by another program); try again once it is closed";
    case Reason::TooLarge:
        // The shift turns bytes into whole MiB: 1048576 bytes give 1.
        return "it is larger than " + std::to_string(filesafe::kMaxFileBytes >> 20) + " MiB";
    case Reason::Unreadable:
        break;
    }
    // An error of 0 means that no system reason is known, so none is appended.
    return error ? std::string("it cannot be read: ") + std::strerror(error) : "it cannot be read";
}

namespace {

// Why the file that was to be opened is not open.
ReadFailure whyNotOpen(const filesafe::Error& refused)
{
    using Reason = ReadFailure::Reason;
    const int err = refused.error;
    if (filesafe::isMissing(refused))
        return {Reason::Missing, err};
    // One filesafe category covers several obstacles; the code separates a link (ELOOP) and a
    // folder (EISDIR) from the rest, such as a FIFO.
    if (filesafe::isNotRegular(refused))
        return {err == ELOOP ? Reason::Link : err == EISDIR ? Reason::Folder : Reason::NotRegular, err};
    if (err == EMLINK)
        return {Reason::OtherNames, err};
    if (err == EAGAIN || err == EWOULDBLOCK)
        return {Reason::Busy, err};
    return {Reason::Unreadable, err};
}

} // namespace

std::optional<std::string> readOpenedFile(const filesafe::Result<filesafe::RegularFile>& file, ReadFailure* failure)
{
    return readOpenedFile(*filesafe::systemFileOps(), file, failure);
}

std::optional<std::string> readOpenedFile(filesafe::FileOps& ops, const filesafe::Result<filesafe::RegularFile>& file,
                                          ReadFailure* failure)
{
    // The caller may pass null when the reason does not matter; the result is empty either way.
    const auto refuse = [failure](ReadFailure why) -> std::optional<std::string> {
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    if (!file)
        return refuse(whyNotOpen(file.error()));
    filesafe::Result<std::string> text = filesafe::readWhole(ops, file->fd.get(), file->st, filesafe::kMaxFileBytes);
    if (text)
        return std::move(text).value();
    // The size limit has its own reason, and its error stays 0 because the text for it names the
    // limit instead of a system message.
    if (text.error().error == EFBIG)
        return refuse({ReadFailure::Reason::TooLarge, 0});
    return refuse({ReadFailure::Reason::Unreadable, text.error().error});
}

nlohmann::json parseJson(std::string_view text)
{
    return filesafe::parseJson(text);
}

std::optional<nlohmann::json> readJsonFile(const QString& path)
{
    ReadFailure failure;
    const std::optional<std::string> text = readWholeFile(path, &failure);
    if (text)
        return parseJson(*text);
    // An oversized file throws a JSON library exception, so it reaches callers as a bad document
    // would. Other read failures, a missing file among them, give an empty result, and the reason
    // is not passed on.
    if (failure.reason == ReadFailure::Reason::TooLarge)
        throw nlohmann::json::out_of_range::create(
            408, path.toStdString() + " is larger than " + std::to_string(filesafe::kMaxFileBytes >> 20) + " MiB",
            nullptr);
    return std::nullopt;
}

bool cannotKeep(const std::string& ownerPrefix, const std::string& shown, int err)
{
    // A file that is already gone leaves nothing to preserve, so this counts as success and is not
    // logged.
    if (err == ENOENT)
        return true;
    vantrel::log::get("GUIBackend")->error("{} cannot keep unreadable file {} aside: {}", ownerPrefix, shown,
                                           std::strerror(err));
    return false;
}

bool keepUnreadableFile(const QString& path, const std::string& ownerPrefix)
{
    const std::string target = QFile::encodeName(path).toStdString();
    const filesafe::Result<filesafe::FolderOfFile> opened = filesafe::Root::openFolderOf(target);
    // No folder is open yet, so the shown path is built from the text. For a target without "/",
    // rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
    if (!opened)
        return cannotKeep(ownerPrefix,
                          filesafe::pathBeneath(filesafe::folderOfPath(target), target.substr(target.rfind('/') + 1)),
                          opened.error().error);
    return keepUnreadableFile(opened->root, opened->name, ownerPrefix);
}

bool keepUnreadableFile(const filesafe::Root& folder, const std::string& name, const std::string& ownerPrefix)
{
    // keepAsideAt chooses the new name and returns it, so the log can tell the user where the old
    // content went.
    const filesafe::Result<std::string> kept = filesafe::keepAsideAt(folder.ops(), folder.fd(), name);
    if (!kept)
        return cannotKeep(ownerPrefix, folder.pathOf(name), kept.error().error);
    vantrel::log::get("GUIBackend")->warn("{} moved unreadable file {} to {}", ownerPrefix, folder.pathOf(name),
                                          folder.pathOf(*kept));
    return true;
}

} // namespace vantrel::configio
