#pragma once
// Renaming without ever replacing what stands at the new name, as the
// system's operations do it (FileOps::renameBetween). The kernel's
// RENAME_NOREPLACE does it in one step; where a file system answers EINVAL to
// the flag (FUSE, some network file systems), a hard link at the new name,
// which fails when anything is there, and the removal of the old name do it.

#include "filesafe/Result.h"

#include <string>

namespace filesafe {

// Renames `from` in `fromDir` to `to` in `toDir` (one component each), never
// over anything at `to` (EEXIST). A folder moves only where the kernel has the
// flag. A Rename failure, its component `to` when something stands there
// (EEXIST), else `from`.
Result<void> renameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to);

// The one-step rename tried first: renameat2 with RENAME_NOREPLACE. A test sets
// one that answers as a file system without the flag; nullptr puts the
// kernel's back.
using NoReplaceRenameCall = int (*)(int fromDir, const char* from, int toDir, const char* to);
void setNoReplaceRenameCall(NoReplaceRenameCall call);

} // namespace filesafe
