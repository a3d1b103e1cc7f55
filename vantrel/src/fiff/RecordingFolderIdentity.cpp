/*
 * Compares the folder held open with the noted one, file system first, then the inode if one was
 * noted. Once that fails the answer is Elsewhere, and the later checks only choose the line the
 * operator reads.
 */
#include "fiff/RecordingFolderIdentity.h"

#include "filesafe/FileSystemId.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace Vantrel::detail {

FolderIdentity identifyFolder(const filesafe::Root& folder, const std::string& shown, const NotedFolder& noted)
{
    filesafe::FileOps& ops = folder.ops();
    using Found = FolderIdentity::Found;
    struct stat st {};
    if (ops.fstat(folder.fd(), st) != 0) {
        // Copied at once, since building the message may change errno.
        const int err = errno;
        return {Found::Failed, "cannot examine its folder " + shown + ": " + std::strerror(err)};
    }
    const uint64_t fileSystem = filesafe::fileSystemIdOf(ops, folder.fd());
    const bool sameFileSystem
        = filesafe::onNotedFileSystem(noted.device, noted.fileSystem, uint64_t(st.st_dev), fileSystem);
    // An inode number means something only within its own file system, so it counts only after
    // that has matched.
    if (sameFileSystem && (noted.inode == 0 || uint64_t(st.st_ino) == noted.inode))
        return {Found::Noted, {}};
    const std::string notTheFolder = "its folder " + shown
        + " is not the folder it was recorded into (that one was moved or replaced, or a link there leads "
          "elsewhere now); nothing in it was changed";
    if (sameFileSystem)
        return {Found::Elsewhere, notTheFolder};
    // On another file system and empty: as a rule the mount point of a disk not attached.
    const filesafe::Result<std::vector<std::string>> listed = folder.list("");
    // A folder that cannot be listed is not taken for empty; it falls through to the lines below.
    if (listed && listed->empty())
        return {Found::Elsewhere,
                "its folder " + shown + " is not on the disk it was written to (that disk is not attached)"};
    // With either id 0 the mismatch is less certain, and the last line says so.
    if (noted.fileSystem != 0 && fileSystem != 0)
        return {Found::Elsewhere, notTheFolder};
    // Known by device numbers alone, which a disk attached again need not keep.
    return {Found::Elsewhere, "its folder " + shown
                                  + " is on another device than the one it was written to, and nothing shows that "
                                    "it is the same disk attached again; nothing in it was changed"};
}

} // namespace Vantrel::detail
