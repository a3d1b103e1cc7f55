#pragma once
// Replacing a file so that no reader ever sees half of it and a power cut cannot
// undo it, in a folder that others may write to as well.

#include "filesafe/Error.h"
#include "filesafe/FileOps.h"
#include "filesafe/Result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

namespace filesafe {

struct WriteOptions {
    // The permission bits the file gets. Unset: the user's own file at the name
    // passes its bits on, another user's passes on none the umask would not
    // give, and a new file gets those the umask leaves.
    std::optional<mode_t> mode;
    // When the name already holds exactly `content` (read through the same
    // folder, no more of it than `content`'s size), as this user's own file of
    // the bits it would get and with no other names, nothing is written: only
    // the folder is synced, in case an earlier write's folder sync failed. A
    // file that cannot be read, or differs, is written as ever.
    bool keepWhenSame = false;
};

// Writes `content` as `name` (one component) in the folder open at `dir`: the
// new file is made with no name (where the file system makes no unnamed files:
// as a temporary file beside it, created exclusively, never through a link,
// with mode 0600) and locked, so that no clean-up takes it (where the file
// system keeps no locks it goes unlocked); it is written, given its final mode,
// synced, given a temporary name when it has none and renamed over `name`; the
// folder is synced after. So a kill leaves at most a temporary file that a
// later save takes. The file at `name` is replaced, never written through or
// changed, so a hard link there keeps what it had. A link or a folder at `name`
// is refused (ELOOP, EISDIR). Leftovers of `name` (removeLeftovers) go first.
// A failure, `name` its component: OpenFile when the name is refused or cannot
// be looked at, SyncWritten when only the final folder sync failed (the new
// content stands at the name, but a power cut may yet take it back), else
// Write. No temporary file is then left unless its removal failed and, but for
// SyncWritten, the previous file is untouched. Every step (the look at `name`,
// the clean-up, the creation, lock, writes, mode, syncs, naming, rename and
// close) goes through `ops`.
Result<void> writeFileAtomicAt(FileOps& ops, int dir, const std::string& name, std::string_view content,
                               const WriteOptions& options = {});

// Six random letters or digits: the part of a fresh name that no file beside
// it is likely to have yet.
std::string randomLetters();

// A fresh temporary name for a write of `name`: "<name>.tmp-" and
// randomLetters().
std::string newTemporaryName(const std::string& name);

// "<name>.tmp-" and six letters or digits: the temporary file of a write of
// `name`.
bool isTemporaryOf(std::string_view entry, std::string_view name);

// A temporary file of a write: its descriptor, open for writing, which the
// caller closes through the same operations, and its name in its folder.
struct TemporaryFile {
    int fd = -1;
    std::string name;
};

// A new file for a write of `name` in the folder open at `dir`, under a fresh
// temporary name (newTemporaryName): created exclusively, never through a link,
// 0600, open for writing, and locked (lockAsWriter) so that no clean-up takes
// it; one that a clean-up in another process takes before the lock is made
// anew. A failure is a CreateFile of `name` (no file is then left). Every step
// through `ops`.
Result<TemporaryFile> createTemporaryFile(FileOps& ops, int dir, const std::string& name);

// Locks the file open for writing at `fd` as its writer's own, so that no
// clean-up takes it while it is: 0, also where the file system keeps no locks
// (it then goes unlocked); else why the lock was refused (EAGAIN: another
// holds it).
int lockAsWriter(FileOps& ops, int fd);

// Removes the temporary files of `name` in the folder open at `dir` that a write
// cut short left behind: regular files of this user that no writer holds
// locked (where the file system keeps no locks: not written for an hour).
// Anything else of that form stays: a link, another user's file, one still
// being written by another process or workstation. The listing, looks, opens,
// locks and removals go through `ops`.
void removeLeftovers(FileOps& ops, int dir, const std::string& name);
// The same for every entry that `isLeftover` takes for a temporary file of a
// write of its own (one listing for writes of several names).
void removeLeftovers(FileOps& ops, int dir, const std::function<bool(std::string_view)>& isLeftover);

// The permission bits that new files get from the process's umask (0666 & ~umask).
mode_t modeFromUmask();

// The permission bits a file written anew at a name gets, given what stands
// there now (none: nothing): the user's own file passes its bits on, another
// user's passes on none the umask would not give, a new file gets the umask's.
mode_t modeForReplacing(const struct stat* existing);

} // namespace filesafe
