#pragma once

#include <string>

// Keeps a second copy of the application from running: an exclusive record lock
// on a lock file holding the owner's process id, the whole-file lock every writer
// takes (filesafe::FileOps::lock). The lock goes away with the process however it
// ends, so a file left behind by a crashed copy blocks nothing.
class SingleInstanceLock
{
public:
    explicit SingleInstanceLock(std::string path);
    ~SingleInstanceLock();

    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this process now holds the lock. False when another process holds
    // it, and equally when the file cannot be opened or is not a regular file.
    bool tryLock();

private:
    std::string path;
    int fd = -1;
};
