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

// Whether `name` is a single component a walk accepts: not empty, no slash,
// not "." or "..".
bool isSingleComponent(const std::string& name);

} // namespace filesafe
