#pragma once

// File steps shared by the configuration files that keep the operator's
// settings: the one JSON layout they are written in, a write that never leaves
// half a file behind, and setting aside a file that could not be read so that
// the first save after it does not destroy it. The file steps themselves are the
// file-safety library's (filesafe/), shared with the device library.

#include "filesafe/AtomicWrite.h"
#include "filesafe/RegularFile.h"
#include "filesafe/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace filesafe {
class Root;
}

namespace vantrel::configio {

// 4-space indentation, members in ascending byte order of their keys, UTF-8
// without escaping (invalid UTF-8 is replaced, never thrown), no final newline.
std::string formatJson(const nlohmann::json& document);

using WriteOptions = filesafe::WriteOptions;

// filesafe::writeFileAtomicAt at path, whose folder is followed when it is a link
// (it is the one the operator or the application chose): a temporary file
// created 0600 and locked is renamed over path, which is replaced and never
// written through or changed. A link or a folder at path is refused (ELOOP,
// EISDIR). A failure's component is path as given, so error().message("") is
// the operator's line (OpenFile when path or its folder cannot be reached;
// SyncWritten when only the last sync failed).
filesafe::Result<void> writeFileAtomically(const QString& path, const std::string& text,
                                           const WriteOptions& options = {});

// Why readWholeFile or readOpenedFile returned nothing.
struct ReadFailure {
    enum class Reason { Missing, Link, Folder, NotRegular, OtherNames, Busy, TooLarge, Unreadable };
    Reason reason = Reason::Unreadable;
    int error = 0; // Unreadable: errno (0: the file changed while it was opened or read)

    // Why, as the operator reads it after the file's name, e.g. "it has other
    // names (hard links)" or "it cannot be read: Permission denied".
    std::string text() const;
};

// The whole content of the regular file the application chose at path (a link
// there is followed); nullopt when it cannot be read or holds more than
// filesafe::kMaxFileBytes, with the reason in *failure when given. A FIFO, a
// device or a folder is refused without being opened or waited on.
std::optional<std::string> readWholeFile(const QString& path, ReadFailure* failure = nullptr);

// The same for a file already opened (e.g. relative to a held folder): nullopt
// when it is not open, cannot be read or holds more than kMaxJsonFileBytes;
// read through `ops` where given (the system's operations else).
std::optional<std::string> readOpenedFile(const filesafe::Result<filesafe::RegularFile>& file,
                                          ReadFailure* failure = nullptr);
std::optional<std::string> readOpenedFile(filesafe::FileOps& ops, const filesafe::Result<filesafe::RegularFile>& file,
                                          ReadFailure* failure = nullptr);

// filesafe::parseJson: throws nlohmann::json::exception for text that is not
// JSON, larger than filesafe::kMaxFileBytes or nested deeper than
// filesafe::kMaxJsonDepth, so every loader treats all of them as an unreadable file.
nlohmann::json parseJson(std::string_view text);

// Reads and parses the JSON file at path: nullopt when it cannot be read (as
// readWholeFile). Throws nlohmann::json::exception for everything parseJson
// refuses and for a file larger than the limit ("<path> is larger than 16 MiB").
std::optional<nlohmann::json> readJsonFile(const QString& path);

// Renames the file at path to "<path>.bad-<yyyyMMddTHHmmss>" (never over
// anything there) and logs a warning naming both paths (ownerPrefix starts the
// line). True when nothing is left at path, also when there was nothing to move.
bool keepUnreadableFile(const QString& path, const std::string& ownerPrefix);
// The same for `name` (one component) in `folder`, a folder its caller holds:
// by that name and through the root's FileOps, wherever the folder's path
// leads now.
bool keepUnreadableFile(const filesafe::Root& folder, const std::string& name, const std::string& ownerPrefix);
// For a file whose folder could not be opened (`err`): logs that the file,
// shown as `shown`, cannot be kept aside, and gives false, or true for ENOENT
// (nothing there is nothing to keep).
bool cannotKeep(const std::string& ownerPrefix, const std::string& shown, int err);

} // namespace vantrel::configio
