#pragma once
// What the file-safety layer's own sources share, and its tests reach: the
// walk's parts, the table rules' checks. Not for its users, who go through a
// Root and the tables.

#include "filesafe/Error.h"
#include "filesafe/FileOps.h"
#include "filesafe/OwnedFd.h"
#include "filesafe/Result.h"
#include "filesafe/Root.h"
#include "filesafe/TsvTable.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace filesafe {

// The one walk: the folder `relative` ("sub-01/ses-01/meg"; "" is `root`
// itself) beneath the folder open at `root`, resolved without following any
// link and never leaving `root`, through `ops`. In one call where the kernel
// can, else one component at a time on path-only descriptors. With `create`,
// missing folders are made (`mode` less the umask) beneath the descriptor of
// the one above, and the folder above each new one is synced so that the new
// name survives a power cut. A failure names the component that stopped it.
Result<OwnedFd> walkBeneath(FileOps& ops, int root, const std::string& relative, bool create, mode_t mode = 0777);

// The folder `relative` beneath `root`, missing folders made (`mode` less the
// umask), each new one's parent synced.
Result<OwnedFd> makeFoldersBeneath(const Root& root, const std::string& relative, mode_t mode = 0777);

// Makes durable the name of a folder just made in the folder `name` in `dir`
// ("." for `dir` itself): that folder is synced; `shown` names it in the
// error. A folder this user may write but not read cannot be opened to sync,
// and some file systems cannot sync a folder (EINVAL): there the name is as
// durable as they make it.
Result<void> syncMadeFolder(FileOps& ops, int dir, const std::string& name, const std::string& shown);

// Test hook: every walk goes one component at a time, as where the kernel has
// no openat2.
void forcePerComponentWalk(bool force);

// Creates the file `name` (one component) in the folder open at `dir`,
// through `ops`, exclusively and never through a link, close-on-exec, with `flags` (O_WRONLY,
// O_RDWR, ...) and `mode` less the umask. Fails with CreateFile, `name` its
// component (EEXIST when anything is there, EINVAL for no single component).
Result<OwnedFd> createFileAt(FileOps& ops, int dir, const std::string& name, int flags, mode_t mode);

// How often openBeneath tries again when the kernel saw a rename race its walk
// (EAGAIN): a folder renamed without pause is walked one component at a time.
inline constexpr int kOpenBeneathAttempts = 16;
// Calls `attempt` (one openat2) until it succeeds or fails for good: again
// after EINTR, and after EAGAIN at most kOpenBeneathAttempts times in all,
// then -1 with EAGAIN.
int retryOpenBeneath(const std::function<int()>& attempt);

// Whether a table's read stopped on what only a colleague can have planted at
// its name, which is kept aside before the table is written anew: ELOOP a
// link, ENXIO a FIFO, socket or device (or a file swapped during the open),
// EMLINK other names (hard links), EFBIG larger than kMaxFileBytes. Any other
// failure is the operator's to look at: EISDIR a folder, which is never kept
// aside or written over, else the errno of the step.
bool isPlanted(const Error& readError);

// Why `cell` breaks the cell rule (TsvTable.h: "it holds a NUL byte"), or nothing.
std::optional<std::string> whyNoTsvCell(std::string_view cell);
inline bool isTsvCell(std::string_view cell) { return !whyNoTsvCell(cell); }

} // namespace filesafe
