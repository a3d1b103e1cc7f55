#pragma once
// A part of a recording that holds no whole buffer (empty, or its header
// alone) goes from beside the set, through the recording's operations and off
// the disk, but only once it is proven to be the recording's own. Qt-free.

#include "filesafe/FileOps.h"
#include "vantrel/Export.h"

#include "filesafe/Root.h"

#include <string>

namespace Vantrel::detail {

// What a removal did; a failure (Error::line why) is no PartRemoval.
enum class PartRemoval {
    Removed,
    Kept, // not proven the recording's own, or nothing there
};

// Removes `name` from `folder`, through its operations, while it still names
// the file held at `fd`, which the caller has proven to be the recording's
// part (its inode and file id as noted).
VANTREL_API filesafe::Result<PartRemoval> removeProvenPart(const filesafe::Root& folder, const std::string& name,
                                                           int fd);

// Removes `name` from `folder` only when it is an empty regular file of this
// user that no one holds locked: a part the recording had begun under a name
// its note gave before the part was created.
VANTREL_API filesafe::Result<PartRemoval> removeUnwrittenPart(const filesafe::Root& folder, const std::string& name);

// The same for `relative` beneath `root`, its folder walked without following
// a link and held for the while; a folder not there keeps nothing to remove.
VANTREL_API filesafe::Result<PartRemoval> removeUnwrittenPartAt(const filesafe::Root& root,
                                                                const std::string& relative);

} // namespace Vantrel::detail
