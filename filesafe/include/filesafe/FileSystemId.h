#pragma once
// Which file system a file is on, as the disk itself carries it. A removable
// disk attached again may come with another device number (st_dev follows the
// order disks are attached in), while its file system keeps its id (statfs's
// f_fsid, drawn from the file system's UUID on ext4 and btrfs).

#include "filesafe/FileOps.h"

#include <cstdint>

namespace filesafe {

// The id of the file system holding the file open at `fd`, through `ops`; 0
// where the system gives none, cannot say, or gives the device number (as
// FAT and XFS do), which a disk attached again need not keep.
uint64_t fileSystemIdOf(FileOps& ops, int fd);

// Whether a file found on the device `foundDevice`, on the file system
// `foundId`, is on the one noted as `notedDevice` and `notedId`: by the ids
// where both are known, else (a note that does not say, a file system that
// gives no id) by the device numbers.
bool onNotedFileSystem(uint64_t notedDevice, uint64_t notedId, uint64_t foundDevice, uint64_t foundId);

} // namespace filesafe
