#pragma once
// Small file helpers of the BIDS side. A study folder may be on a shared or
// removable disk that others write to, so what stands at a file's name is
// outside input: it is read only when it is a regular file of bounded size,
// never through a link and never waiting on a FIFO, and replaced only by a
// rename, never written through.

#include "vantrel/Export.h"

#include <cstddef>
#include <functional>
#include <string>

namespace Vantrel::detail {

// Largest side file read: tables of thousands of participants or scans stay far
// below it; anything larger is refused before a byte of it is read.
inline constexpr std::size_t kMaxSideFileBytes = std::size_t{16} << 20;

// Replaces `path` atomically: a temporary file beside it, created exclusively
// and never through a link, is synced and renamed over it, and the folder is
// synced after, so that a power cut cannot undo the save. A link or a folder at
// `path` is refused (ELOOP, EISDIR). The operator's own file keeps its
// permission bits; another user's passes on none that the umask would not give.
// Leftover temporary files of `path` from a save cut short are removed first.
// False with `err` = errno on failure; then no temporary file is left and,
// unless only the final folder sync failed, the previous file is untouched.
VANTREL_API bool writeFileAtomic(const std::string& path, const std::string& content, int& err);

// What reading a file of the dataset gave. A link at the name is not followed.
struct DatasetFileRead {
    enum class Status { Read, Missing, Unreadable };
    Status status = Status::Missing;
    std::string content; // when Read
    std::string reason;  // when Unreadable, e.g. "it is a link"
};
VANTREL_API DatasetFileRead readDatasetFile(const std::string& path);

// Tells the operator of a step taken on a dataset file, in one line.
using Notify = std::function<void(const std::string&)>;

// Moves the unreadable file at `path` aside as "<path>.bad-<yyyyMMddTHHmmss>"
// ("-2", "-3", ... added when that name is taken), so that writing `path` anew
// does not destroy it, and tells `notify` (when set) of both names and why
// (`reason`). A folder is not moved (EISDIR). False with `err` = errno when it
// cannot be moved: `path` must then not be replaced.
bool keepUnreadableFile(const std::string& path, const std::string& reason, const Notify& notify, int& err);

// The dataset file at `path` that is about to be written anew: empty when there
// is none; one that cannot be read is kept aside (keepUnreadableFile) and reads
// as empty. False with `err` only when it cannot be kept aside.
bool readForRewrite(const std::string& path, std::string& content, const Notify& notify, int& err);

bool makeDirectories(const std::string& path, int& err);

} // namespace Vantrel::detail
