#include "fiff/CopyNoteRepair.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace Vantrel::detail {

namespace {

using Part = RecordingNote::CopyPart;

// Whether `name` in the folder open at `dir` is the regular file `inode`.
bool isFile(filesafe::FileOps& ops, int dir, const std::string& name, uint64_t inode)
{
    struct stat st {};
    return !name.empty() && ops.statAt(dir, name, st) == 0 && S_ISREG(st.st_mode)
        && (inode == 0 || uint64_t(st.st_ino) == inode);
}

} // namespace

bool settleCopyNote(const RecordingNote& note, const filesafe::Root& root, filesafe::FileOps& ops,
                    RecordingRepair& repair)
{
    const int dir = root.fd();
    const std::vector<Part>& parts = note.copyParts;
    const auto failed = [&](const std::string& what, const std::string& name) {
        repair.outcome = RecordingRepair::Outcome::Failed;
        repair.reason = "cannot " + what + " " + root.pathOf(name) + ": " + std::strerror(errno);
        return false;
    };
    const auto removeIf = [&](const std::string& name, uint64_t inode) {
        return !isFile(ops, dir, name, inode) || ops.unlink(dir, name) == 0 || errno == ENOENT;
    };
    // The first part takes its name last: once it has it, the copy stands whole.
    const Part& first = parts.front();
    const bool completed = note.copyRenaming && first.inode != 0 && isFile(ops, dir, first.name, first.inode);
    repair.filePath = root.pathOf(first.name);
    repair.firstFile = repair.filePath;
    if (completed) {
        for (const Part& part : parts)
            if (!removeIf(part.setAside, 0))
                return failed("remove", part.setAside);
            else if (!removeIf(part.temporary, part.inode))
                return failed("remove", part.temporary);
    } else {
        // In the reverse of the order the save set them aside, the first part
        // last: a name after the first never holds a new part while the first
        // holds the earlier copy.
        const auto putBack = [&](const Part& part) {
            // A part's hidden name was noted before it was created: what stands
            // there is the save's; at the part's own name only the file it wrote.
            if (!removeIf(part.temporary, part.inode))
                return failed("remove", part.temporary);
            if (part.inode != 0 && !removeIf(part.name, part.inode))
                return failed("remove", part.name);
            if (isFile(ops, dir, part.setAside, 0) && ops.rename(dir, part.setAside, part.name, true) != 0)
                return failed("put back", part.name);
            return true;
        };
        for (size_t i = 1; i < parts.size(); ++i)
            if (!putBack(parts[i]))
                return false;
        if (!putBack(first))
            return false;
    }
    // Not Root::sync, which passes over a folder that cannot be synced (EINVAL).
    if (ops.fsync(dir) != 0 && errno != EINVAL)
        return failed("sync", "");
    repair.outcome = completed ? RecordingRepair::Outcome::CopyCompleted : RecordingRepair::Outcome::CopyPutBack;
    return true;
}

} // namespace Vantrel::detail
