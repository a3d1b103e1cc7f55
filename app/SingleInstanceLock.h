#pragma once

#include "filesafe/FileOps.h"
#include "filesafe/OwnedFd.h"
#include "filesafe/Root.h"

#include <memory>
#include <optional>
#include <string>

// Keeps a second copy of the application from running: an exclusive record lock
// on a lock file holding the owner's process id, the whole-file lock every writer
// takes (filesafe::FileOps::lock). The lock goes away with the process however it
// ends, so a file left behind by a crashed copy blocks nothing. The lock's folder
// may be writable by everyone: only a regular file of this user with no other
// name is ever opened for writing there, so a link, a FIFO, a hard link to a
// file of the operator's or another user's file is neither written nor taken
// for a running copy, but told.
class SingleInstanceLock
{
public:
    enum class Result {
        Held,            // this process now holds the lock
        AnotherCopyRuns, // another process holds it, as a running copy does
        Refused,         // something else stands at the path or the folder failed: see refusal()
    };

    explicit SingleInstanceLock(std::string path, std::shared_ptr<filesafe::FileOps> ops = {});
    ~SingleInstanceLock();

    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    Result tryLock();
    // Refused: one line for the operator saying what stands at the path and what to do.
    const std::string& refusal() const { return refusal_; }

private:
    Result refuse(std::string why);
    // The lock in the folder held.
    Result lockIn();

    std::string path;
    std::shared_ptr<filesafe::FileOps> ops;
    std::optional<filesafe::Root> folder; // the folder of the path, held while the lock is
    std::string name;      // the lock file's name in it
    filesafe::OwnedFd file;
    std::string refusal_;
};
