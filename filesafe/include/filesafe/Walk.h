#pragma once
// The walk beneath a folder the operator chose (a recordings folder, a BIDS
// root, the folder of a save target). The chosen folder may be a link and is
// followed once; every name beneath it, folders included, is outside input: it
// is resolved from the chosen folder's descriptor without following any link,
// folders are made beneath a held descriptor, and files are opened, renamed and
// removed relative to one. A link where a folder belongs stops the walk, and
// the message names it. Root (Root.h) is the object that holds such a folder.

#include "filesafe/Error.h"
#include "filesafe/FileOps.h"
#include "filesafe/OwnedFd.h"
#include "filesafe/Result.h"
#include "filesafe/Root.h"

#include <string>

#include <fcntl.h>
#include <sys/types.h>

namespace filesafe {

// How a folder is held open: for listing, syncing and the walk beneath it.
inline constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The one walk: the folder `relative` ("sub-01/ses-01/meg"; "" is `root`
// itself) beneath the folder open at `root`, resolved without following any
// link and never leaving `root`, through `ops`. In one call where the kernel
// can, else one component at a time on path-only descriptors. With `create`,
// missing folders are made (`mode` less the umask) beneath the descriptor of
// the one above, and the folder above each new one is synced so that the new
// name survives a power cut. A failure names the component that stopped it.
Result<OwnedFd> walkBeneath(FileOps& ops, int root, const std::string& relative, bool create, mode_t mode = 0777);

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

// Whether `name` is a single component a walk accepts: not empty, no slash,
// not "." or "..".
bool isSingleComponent(const std::string& name);

} // namespace filesafe
