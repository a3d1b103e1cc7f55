#pragma once
// Whether the folder found where a note says a recording (or a copy's save)
// was written is the one it was written into, known by what its disk and the
// folder itself carry: the file system's id, which a disk attached again under
// another device number keeps, and, where noted, the folder's inode. A folder
// that is not the noted one is never repaired in. Qt-free.

#include "filesafe/Root.h"

#include <cstdint>
#include <string>

namespace Vantrel::detail {

// A folder as a note knows it.
struct NotedFolder {
    uint64_t device = 0;     // as it was while written
    uint64_t fileSystem = 0; // the file system's id then; 0: not noted
    uint64_t inode = 0;      // 0: not noted, not compared
};

struct FolderIdentity {
    enum class Found {
        Noted,     // the folder noted, perhaps on its disk attached again
        Elsewhere, // another folder, or the empty mount point of a disk not attached
        Failed,    // it could not be examined
    };
    Found found = Found::Failed;
    std::string why; // Elsewhere, Failed: the operator's line
};

// Tells `folder`, shown as `shown`, by `noted`, through the folder's operations.
FolderIdentity identifyFolder(const filesafe::Root& folder, const std::string& shown, const NotedFolder& noted);

} // namespace Vantrel::detail
