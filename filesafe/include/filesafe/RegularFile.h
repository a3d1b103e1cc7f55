#pragma once
// Opening and reading files whose names others may control (a study folder on a
// shared disk, the notes of recordings): never through a link, never waiting on
// a FIFO or opening a device, only a regular file, and never more of it than a
// limit.

#include "filesafe/Error.h"
#include "filesafe/FileOps.h"
#include "filesafe/OwnedFd.h"
#include "filesafe/Result.h"

#include <cstddef>
#include <string>

#include <sys/stat.h>

namespace filesafe {

// A file opened with `access` (O_RDONLY, O_WRONLY, O_RDWR), only when it is a
// regular file. The name is looked at by a path-only descriptor, which opens
// nothing, its type checked there, and only that file is then opened: a name
// swapped meanwhile for a FIFO, a device or a link is never opened.
struct RegularFile {
    OwnedFd fd;
    struct stat st {}; // the descriptor's
};

// An open that fails gives why as an OpenFile Error naming the name or path as
// given: ENOENT (ENOTDIR: something else where a folder of a path belongs)
// for nothing there (isMissing); ELOOP for a link, EISDIR for a folder, ENXIO
// for a FIFO, socket or device or a file that changed during the open
// (isNotRegular, the type looked at in Error::type); else the errno of the
// step (EMLINK: other names refused, EAGAIN: another program's lease).
bool isMissing(const Error& refused);
bool isNotRegular(const Error& refused);

// Whether a file with other names (hard links) is opened. Beneath a folder
// others can write, another name may be a colleague's link to any file of the
// operator's, private text too: there it is refused, as the writers refuse it.
enum class OtherNames { Allowed, Refused };

// `name` (one component, no slash) in the folder open at `dir`, through `ops`;
// a link there is not followed.
Result<RegularFile> openRegularFileAt(FileOps& ops, int dir, const std::string& name, int access);
// The same, a file with other names refused with `otherNames` (EMLINK; its
// link count checked on the descriptor before the file is opened).
Result<RegularFile> openRegularFileAt(FileOps& ops, int dir, const std::string& name, int access,
                                      OtherNames otherNames);
// The file the operator chose by name: a link there is followed, once.
Result<RegularFile> openChosenFile(FileOps& ops, const std::string& path, int access);
// The same for `name` (one component) in the folder open at `dir`, the folder
// the operator chose it in.
Result<RegularFile> openChosenFileAt(FileOps& ops, int dir, const std::string& name, int access);

// The whole of the regular file open at `fd` (`st` its status), from its start,
// read through `ops`, when it holds at most `limit` bytes, also if it grew
// since `st` was taken.
// Else why, as a Read with no component (the descriptor has no name, so
// error().message(<how the operator knows the file>) is the line): EFBIG for
// a file of more than `limit` bytes, else the errno of the read.
Result<std::string> readWhole(FileOps& ops, int fd, const struct stat& st, std::size_t limit);

} // namespace filesafe
