#pragma once
// Copying and removing whole folders by descriptors: every level is opened from
// the one above without following a link, so a folder swapped for a link while
// the walk runs is never entered.

#include "filesafe/Error.h"
#include "filesafe/FileOps.h"
#include "filesafe/Result.h"

#include <string>
#include <vector>

namespace filesafe {

// Deepest folder nesting copied or removed: far beyond any bundle or study.
inline constexpr int kMaxTreeDepth = 64;

// What copyTreeAt did: what it copied and skipped, and the last thing that could
// not be read or written (the copy went on with the rest).
struct [[nodiscard]] CopyReport {
    int files = 0;                    // regular files copied
    std::vector<std::string> skipped; // links, special files and what changed while copied, beneath the source
    Result<void> result;

    bool ok() const { return result.ok(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return result.error(); }
};

// Copies `name` in the folder open at `fromDir` (a regular file, or a folder and
// everything beneath it) into the folder open at `toDir` under the same name:
// new files 0600, new folders 0700, nothing at the target replaced. Links and
// special files are skipped and listed, never followed, at the top too. A
// failure (its component the path beneath `fromDir` or `toDir`) when something
// could not be read or written; the copy then goes on with the rest.
CopyReport copyTreeAt(FileOps& ops, int fromDir, const std::string& name, int toDir);

// Removes `name` in the folder open at `dir`, and when it is a folder everything
// beneath it, through `ops`; a link is removed itself, never followed. A
// failure (its component the path beneath `dir`) when anything stays.
Result<void> removeTreeAt(FileOps& ops, int dir, const std::string& name);

} // namespace filesafe
