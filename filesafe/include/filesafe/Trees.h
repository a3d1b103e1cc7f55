#pragma once
// Copying and removing whole folders by descriptors: every level is opened from
// the one above without following a link, so a folder swapped for a link while
// the walk runs is never entered.

#include "filesafe/FileOps.h"

#include <string>
#include <vector>

namespace filesafe {

// Deepest folder nesting copied or removed: far beyond any bundle or study.
inline constexpr int kMaxTreeDepth = 64;

struct CopyReport {
    int files = 0;                    // regular files copied
    std::vector<std::string> skipped; // links, special files and what changed while copied, beneath the source
};

// Copies `name` in the folder open at `fromDir` (a regular file, or a folder and
// everything beneath it) into the folder open at `toDir` under the same name:
// new files 0600, new folders 0700, nothing at the target replaced. Links and
// special files are skipped and listed, never followed, at the top too. False
// with errno in `err` when something could not be read or written (the copy
// then goes on with the rest).
bool copyTreeAt(FileOps& ops, int fromDir, const std::string& name, int toDir, CopyReport& report, int& err);

// Removes `name` in the folder open at `dir`, and when it is a folder everything
// beneath it, through `ops`; a link is removed itself, never followed. False
// with errno.
bool removeTreeAt(FileOps& ops, int dir, const std::string& name, int& err);

} // namespace filesafe
