/*
 * Turns a failed step (operation, errno, component, reason) into one line for the operator. A line
 * composed beforehand wins; otherwise the path is put together, then pairs of operation and errno
 * with a meaning of their own are tried, then errno values that mean the same for the remaining
 * operations. What is left becomes "Cannot <verb> <path>: <system text>", the verb coming from the
 * operation.
 */
#include "filesafe/Error.h"

#include <cerrno>
#include <cstring>

namespace filesafe {

namespace {

const char* verbOf(Error::Operation operation)
{
    using Op = Error::Operation;
    switch (operation) {
    case Op::OpenFolder:
        return "open the folder";
    case Op::MakeFolder:
        return "create the folder";
    case Op::OpenFile:
        return "open";
    case Op::CreateFile:
        return "create";
    case Op::Read:
        return "read";
    case Op::Write:
        return "write";
    case Op::Rename:
        return "rename";
    case Op::Remove:
        return "remove";
    case Op::List:
        return "list the folder";
    case Op::Sync:
    case Op::SyncWritten:
        return "sync";
    case Op::Examine:
        return "examine";
    case Op::Lock:
        return "lock";
    case Op::KeepAside:
        return "keep aside";
    }
    // Reached only by a value that is no enumerator; without a default above, a compiler can warn
    // when a new one lacks a verb.
    return "reach";
}

} // namespace

std::string Error::message(const std::string& shownRoot) const
{
    if (!line.empty())
        return line;
    // With component "a.tsv", root "/data" gives "/data/a.tsv", root "/" gives "/a.tsv" without a
    // doubled slash, and an empty root gives "a.tsv".
    const std::string shown = component.empty() ? shownRoot
        : shownRoot.empty()                        ? component
        : shownRoot.back() == '/'                  ? shownRoot + component
                                                   : shownRoot + "/" + component;
    if (operation == Operation::OpenFolder && error == EBADF && component.empty())
        return shown + " is not held open; nothing is read or written there";
    if (operation == Operation::OpenFile && error == EISDIR)
        return shown + " is a folder, not a file";
    if (operation == Operation::OpenFile && error == ENXIO)
        return shown + " is not a regular file; it is not opened";
    // Another program's lease on the file: an open that would wait for it is refused.
    if (operation == Operation::OpenFile && (error == EAGAIN || error == EWOULDBLOCK))
        return shown + " is busy (in use by another program); try again once it is closed";
    if (operation == Operation::KeepAside)
        return shown + " could not be read (" + reason + ") and cannot be kept aside: " + std::strerror(error);
    // Decided before the switch on errno, whose lines would hide that the content was already
    // written.
    if (operation == Operation::SyncWritten)
        return shown + " was written but may not survive a power cut: its folder could not be synced ("
            + std::strerror(error) + ")";
    switch (error) {
    case ELOOP:
        return shown + " is a link; nothing is read or written through it";
    case ENOTDIR:
        return shown + " is not a folder";
    case EXDEV:
        return shown + " leads outside " + shownRoot;
    case EMLINK:
        return shown + " has other names (hard links); nothing is read or written through them";
    default:
        return std::string("Cannot ") + verbOf(operation) + " " + shown + ": " + std::strerror(error);
    }
}

} // namespace filesafe
