#pragma once
// Every operation by which a recording changes what is on disk (its parts, its
// note, its side files, their folders) goes through one of these, relative to a folder held
// open: the system's own, or in tests one that stops at a chosen operation and
// shows what a kill or a power cut at that instant leaves. Reading (listing a
// folder, a file's identity) is not an operation here: it changes nothing.
// The operations a held root uses too (creating, named or unnamed, writing,
// setting the mode, locking, syncing, renaming, removing, closing) are those of
// filesafe::FileOps, so that one of these can be given to a filesafe::Root.

#include "vantrel/Export.h"

#include "filesafe/Error.h"
#include "filesafe/FileOps.h"

#include <sys/types.h>
#include <sys/uio.h>

#include <chrono>
#include <memory>
#include <string>

namespace Vantrel::detail {

class VANTREL_API RecordingFileOps : public filesafe::FileOps {
public:
    using Clock = std::chrono::steady_clock;

    ~RecordingFileOps() override;

    // Each returns what the system call does: a descriptor or 0 on success, -1
    // with errno on failure.

    // A folder held open for the operations below, by its path: the layer's own.
    virtual int openFolder(const std::string& path);
    virtual ssize_t writev(int fd, const iovec* parts, int count);
    virtual int truncate(int fd, off_t size);
    virtual int fdatasync(int fd);
    // Starts writing a range back to the disk without waiting; a hint only.
    virtual void startWriteback(int fd, off_t from, off_t size);
    // Kept apart from the file operations above: the time that decides when
    // written data are made durable.
    virtual Clock::time_point now();
};

// The system's operations, shared by every recording that is given none.
std::shared_ptr<RecordingFileOps> systemRecordingFileOps();

// What a failed createUnnamed or lock means, as file safety reads it.
using filesafe::noFileLocks;
using filesafe::noUnnamedFiles;

} // namespace Vantrel::detail
