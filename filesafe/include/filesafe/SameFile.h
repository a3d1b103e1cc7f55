#pragma once
// Whether a name still is the file a writer holds open: in a folder others may
// write to, a name can be swapped between the open and a later step.

#include "filesafe/FileOps.h"

#include <string>

#include <sys/stat.h>

namespace filesafe {

// Whether `a` and `b` are the statuses of one file.
bool sameFile(const struct stat& a, const struct stat& b);

// Whether `name` in the folder open at `dir` (a link there not followed) is the
// file open at `fd`, both looked at through `ops`.
bool nameIsOpenFile(FileOps& ops, int dir, const std::string& name, int fd);

} // namespace filesafe
