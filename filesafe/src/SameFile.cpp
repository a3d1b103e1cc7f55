/*
 * Tells whether two stat results, or a name and an open descriptor, mean one file, by device and
 * inode together.
 */
#include "filesafe/SameFile.h"

namespace filesafe {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool nameIsOpenFile(FileOps& ops, int dir, const std::string& name, int fd)
{
    struct stat opened {}, named {};
    return ops.fstat(fd, opened) == 0 && ops.statAt(dir, name, named) == 0 && sameFile(opened, named);
}

} // namespace filesafe
