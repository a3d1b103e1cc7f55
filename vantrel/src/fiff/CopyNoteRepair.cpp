#include "fiff/CopyNoteRepair.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel::detail {

namespace {

using Part = RecordingNote::CopyPart;

// Whether `name` in `folder` is the regular file `inode`.
bool isFile(const filesafe::Root& folder, const std::string& name, uint64_t inode)
{
    if (name.empty())
        return false;
    const filesafe::Result<struct stat> st = folder.status(name);
    return st && S_ISREG(st->st_mode) && (inode == 0 || uint64_t(st->st_ino) == inode);
}

// What stands at a part's set-aside name.
enum class Aside { Nothing, SetAside, Other };

// Whether the regular file `st` at a part's set-aside name is what the save
// set aside there: the file the note gives. A note of an earlier version
// gives none; a file of this user with no other name is taken for it, as
// what the save set aside is: a file planted there by another user is
// theirs, or, as a hard link to a file of this user, has another name.
bool setAsideBySave(const Part& part, const struct stat& st)
{
    if (!S_ISREG(st.st_mode)) // a link is never put back, nor removed
        return false;
    if (part.setAsideInode)
        return *part.setAsideInode != 0 && uint64_t(st.st_ino) == *part.setAsideInode;
    return st.st_uid == ::geteuid() && st.st_nlink == 1;
}

} // namespace

bool settleCopyNote(const RecordingNote& note, const filesafe::Root& root, filesafe::FileOps& ops,
                    RecordingRepair& repair)
{
    const std::vector<Part>& parts = note.copyParts;
    const auto failed = [&](const std::string& what, const std::string& name, int err) {
        repair.outcome = RecordingRepair::Outcome::Failed;
        repair.reason = "cannot " + what + " " + root.pathOf(name) + ": " + std::strerror(err);
        return false;
    };
    // Removes `name` where it is the file `inode`; false when that fails.
    const auto removeIf = [&](const std::string& name, uint64_t inode) {
        if (!isFile(root, name, inode))
            return true;
        const filesafe::Result<void> removed = root.remove(name);
        return removed || removed.error().error == ENOENT || failed("remove", name, removed.error().error);
    };
    // What stands at `part`'s set-aside name; anything but what the save set
    // aside there is left as it is, and told. False when it cannot be examined.
    const auto asideOf = [&](const Part& part, Aside& found) {
        found = Aside::Nothing;
        if (part.setAside.empty())
            return true;
        const filesafe::Result<struct stat> st = root.status(part.setAside);
        if (!st)
            return st.error().error == ENOENT || failed("examine", part.setAside, st.error().error);
        found = setAsideBySave(part, *st) ? Aside::SetAside : Aside::Other;
        if (found == Aside::Other)
            repair.leftAside.push_back(root.pathOf(part.setAside));
        return true;
    };
    // The first part takes its name last: once it has it, the copy stands whole.
    const Part& first = parts.front();
    const bool completed = note.copyRenaming && first.inode != 0 && isFile(root, first.name, first.inode);
    repair.filePath = root.pathOf(first.name);
    repair.firstFile = repair.filePath;
    if (completed) {
        for (const Part& part : parts) {
            Aside aside = Aside::Nothing;
            if (!asideOf(part, aside))
                return false;
            if (aside == Aside::SetAside) {
                const filesafe::Result<void> removed = root.remove(part.setAside);
                if (!removed && removed.error().error != ENOENT)
                    return failed("remove", part.setAside, removed.error().error);
            }
            if (!removeIf(part.temporary, part.inode))
                return false;
        }
    } else {
        // In the reverse of the order the save set them aside, the first part
        // last: a name after the first never holds a new part while the first
        // holds the earlier copy.
        const auto putBack = [&](const Part& part, Aside& aside) {
            // A part's hidden name was noted before it was created: what stands
            // there is the save's; at the part's own name only the file it wrote.
            if (!removeIf(part.temporary, part.inode))
                return false;
            if (part.inode != 0 && !removeIf(part.name, part.inode))
                return false;
            if (!asideOf(part, aside))
                return false;
            if (aside != Aside::SetAside)
                return true;
            const filesafe::Result<void> back = root.replace(part.setAside, part.name);
            return back || failed("put back", part.name, back.error().error);
        };
        for (size_t i = 1; i < parts.size(); ++i)
            if (Aside aside = Aside::Nothing; !putBack(parts[i], aside))
                return false;
        Aside firstAside = Aside::Nothing;
        if (!putBack(first, firstAside))
            return false;
        // Told as it is now: what stood there, nothing, or another file.
        const filesafe::Result<struct stat> st = root.status(first.name);
        if (!st) {
            if (st.error().error != ENOENT)
                return failed("examine", first.name, st.error().error);
            repair.copyName = RecordingRepair::CopyName::Nothing;
        } else if (firstAside != Aside::SetAside && first.setAsideInode) {
            // Never set aside: it is what stood there if it is the file noted.
            // (A note of an earlier version does not say which file that was:
            // what stands there is taken for it, as before.)
            const bool asNoted = *first.setAsideInode != 0 && uint64_t(st->st_ino) == *first.setAsideInode;
            repair.copyName = asNoted ? RecordingRepair::CopyName::Back : RecordingRepair::CopyName::Other;
        }
    }
    // Not Root::sync, which opens the folder anew: the one held is synced.
    if (ops.fsync(root.fd()) != 0 && errno != EINVAL)
        return failed("sync", "", errno);
    repair.outcome = completed ? RecordingRepair::Outcome::CopyCompleted : RecordingRepair::Outcome::CopyPutBack;
    return true;
}

} // namespace Vantrel::detail
