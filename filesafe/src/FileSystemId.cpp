#include "filesafe/FileSystemId.h"

namespace filesafe {

uint64_t fileSystemIdOf(FileOps& ops, int fd)
{
    struct statfs st {};
    if (ops.fstatfs(fd, st) != 0)
        return 0;
    const uint64_t id = uint64_t(uint32_t(st.f_fsid.__val[0])) | uint64_t(uint32_t(st.f_fsid.__val[1])) << 32;
    // Some file systems (FAT, XFS) give their device number as their id: it says no more than that.
    struct stat file {};
    if (ops.fstat(fd, file) == 0 && id == uint64_t(file.st_dev))
        return 0;
    return id;
}

bool onNotedFileSystem(uint64_t notedDevice, uint64_t notedId, uint64_t foundDevice, uint64_t foundId)
{
    if (notedId != 0 && foundId != 0)
        return notedId == foundId;
    return notedDevice == foundDevice;
}

} // namespace filesafe
