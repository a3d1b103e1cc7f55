#pragma once
// Why an operation beneath a held folder failed: what was done, to which name
// beneath it, and the system's error number. Returned by value and turned into
// the operator's line in one place.

#include <string>
#include <utility>

#include <sys/types.h>

namespace filesafe {

struct Error {
    // SyncWritten: a file written whole whose folder could not be synced after.
    // Examine and Lock: on a file open beneath it (its status, a writer's lock).
    // KeepAside: a file that is no table could not be moved out of the way of
    // the table written anew (`reason`: why it is none).
    enum class Operation { OpenFolder, MakeFolder, OpenFile, CreateFile, Read, Write, Rename, Remove, List, Sync,
                           SyncWritten, Examine, Lock, KeepAside };

    Error() = default;
    Error(int error, std::string component, Operation operation = Operation::OpenFolder, std::string reason = {})
        : error(error), component(std::move(component)), operation(operation), reason(std::move(reason))
    {
    }

    // 0: no failure. ELOOP: a link where a folder or file belongs; ENOTDIR:
    // something else where a folder belongs; EXDEV: a name that leads out
    // ("..", or an absolute path); EMLINK: a file with other names (hard
    // links); opening a file, EISDIR: a folder, ENXIO: a FIFO, socket or
    // device, EAGAIN: a file another program holds (a lease); reading a file
    // whole, EFBIG: larger than the reader takes; opening the held folder
    // itself, EBADF: none is held; else the errno of the step.
    int error = 0;
    // The path beneath the held folder up to and including the name that
    // stopped the operation ("" for the held folder itself).
    std::string component;
    Operation operation = Operation::OpenFolder;
    // KeepAside: why the file is no table, as the operator is told it ("it is
    // a link").
    std::string reason;
    // OpenFile refused for what stands at the name (ELOOP, EISDIR, ENXIO): the
    // type looked at (S_IFIFO, S_IFSOCK, ...), 0 when it changed during the open.
    mode_t type = 0;
    // The operator's line as the step that failed words it (it names two
    // files, or what the step was for), given by message() as it is; empty:
    // the line is made from the fields above.
    std::string line;

    bool failed() const { return error != 0; }
    // The same failure, told to the operator as `text`.
    Error toldAs(std::string text) const
    {
        Error told = *this;
        told.line = std::move(text);
        return told;
    }

    // One line for the operator naming the component under `shownRoot` (how
    // the operator knows the held folder), e.g. "/data/bids/Project is a link;
    // nothing is read or written through it". An empty `shownRoot`: the
    // component is a path of its own and shown as it is.
    std::string message(const std::string& shownRoot) const;
};

} // namespace filesafe
