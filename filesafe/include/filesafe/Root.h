#pragma once
// One folder the operator chose, opened once and held: the only way to a file
// or folder beneath it. Every operation takes a name relative to it, of any
// depth, and resolves it through the one walk (walkBeneath), which follows no
// link and never leaves it; the system calls go through a FileOps that a test
// may replace.

#include "filesafe/AtomicWrite.h"
#include "filesafe/Error.h"
#include "filesafe/FileOps.h"
#include "filesafe/OwnedFd.h"
#include "filesafe/RegularFile.h"
#include "filesafe/Result.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace filesafe {

struct FolderOfFile;

// A root always holds its folder: where there is none to hold, the Result
// that would have given it fails (its error's message(<the path given>) is
// the operator's line), and no root stands.
class Root {
public:
    // Opens `path`, which the operator chose: a link there is followed, once.
    // With `create`, it is made first with its parents (these are the
    // operator's path too), the folder above each new one synced.
    static Result<Root> open(const std::string& path, bool create = false, std::shared_ptr<FileOps> ops = {});
    // For one file the operator named by its path: the folder of `path` opened
    // as the operator's choice (a link there followed once), and the last
    // name, the one to act on beneath it ("" when `path` ends in a slash). A
    // failure is open()'s on folderOfPath(path).
    static Result<FolderOfFile> openFolderOf(const std::string& path, std::shared_ptr<FileOps> ops = {});
    // Holds the folder open at `folder` (a descriptor of its own), known to the
    // operator as `shownPath`; an invalid `folder` fails with EBADF.
    static Result<Root> adopt(OwnedFd folder, std::string shownPath, std::shared_ptr<FileOps> ops = {});
    // The same on a descriptor of its own of the folder open at `folder`, which
    // its holder keeps; fails with the error of that duplication (EBADF for no
    // folder).
    static Result<Root> adoptCopyOf(int folder, std::string shownPath, std::shared_ptr<FileOps> ops = {});
    // A root of its own on the folder `held` holds, working through `ops`,
    // shown as `shownPath` (held's own when empty). Without a held folder it
    // fails (EBADF): nothing is opened by path in its place.
    static Result<Root> sameFolderAs(const std::shared_ptr<const Root>& held, std::string shownPath,
                                     std::shared_ptr<FileOps> ops = {});

    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }
    // How the operator knows a name beneath it: "<path>/<relative>".
    std::string pathOf(const std::string& relative) const;
    FileOps& ops() const { return *ops_; }

    // A root of its own on the folder `relative` beneath this one (made with
    // `create`), shown as pathOf(relative).
    Result<Root> beneath(const std::string& relative, bool create) const;
    // The folder holding `relative`'s last name, as a root of its own shown
    // as pathOf(its folder part), and that name (one component), for steps on
    // the file through the folder held. A name leading out ("..", absolute)
    // fails with EXDEV, one with no last name with EINVAL.
    Result<FolderOfFile> openParent(const std::string& relative) const;
    // The regular file `relative`, opened with `access` without waiting (a FIFO
    // or a device is never opened); its type is checked on the descriptor
    // before the file is opened. A file with other names (hard links) is not
    // opened, for reading or writing (EMLINK): another name may be anyone's.
    // Why not, as openRegularFileAt tells it, its component `relative`.
    Result<RegularFile> openFile(const std::string& relative, int access) const;
    // A new file at `relative`, exclusively: nothing standing there is opened.
    Result<OwnedFd> createFile(const std::string& relative, int flags, mode_t mode) const;
    // Replaces `relative` whole (writeFileAtomicAt).
    Result<void> writeAtomic(const std::string& relative, std::string_view content,
                             const WriteOptions& options = {}) const;
    // Renames `from` to `to`, never over anything there (EEXIST); the folders
    // of both are synced after.
    Result<void> rename(const std::string& from, const std::string& to) const;
    // Renames `from` over the file (or link, never followed) at `to`, or to
    // `to` where nothing stands; never over a folder (EISDIR). The folders are
    // not synced: a caller that replaces several names syncs once after the
    // last (sync), so that a power cut keeps all or none of them.
    Result<void> replace(const std::string& from, const std::string& to) const;
    // Removes the file (or link, never followed) `relative`.
    Result<void> remove(const std::string& relative) const;
    // The names in the folder `relative`.
    Result<std::vector<std::string>> list(const std::string& relative) const;
    // Syncs the folder or regular file `relative` to the disk.
    Result<void> sync(const std::string& relative) const;

    // The steps on one name that a caller takes in its own order (a repair, a
    // lock file, a recording's parts). A name of this folder itself is reached
    // from its descriptor; a deeper one through the walk, no link followed.

    // The status of what stands at `relative`, a link there not followed
    // (Examine; ENOENT: nothing).
    Result<struct stat> status(const std::string& relative) const;
    // The one folder `relative` made (`mode` less the umask), its parent
    // standing; EEXIST when anything stands there. Not synced.
    Result<void> makeFolder(const std::string& relative, mode_t mode) const;
    // Removes the empty folder `relative`.
    Result<void> removeFolder(const std::string& relative) const;
    // Renames `from` to `to` as rename does, never over anything there, but
    // syncs no folder: the caller syncs once its other names are in place.
    Result<void> renameUnsynced(const std::string& from, const std::string& to) const;
    // A new file with no name yet in the folder `folder` (O_TMPFILE), for
    // reading and writing; CreateFile fails with EOPNOTSUPP (or EISDIR,
    // EINVAL) where the file system has none (noUnnamedFiles).
    Result<OwnedFd> createUnnamed(const std::string& folder) const;
    // Gives the unnamed file open at `file` the name `relative`; fails when
    // anything stands there (CreateFile, EEXIST).
    Result<void> linkUnnamed(int file, const std::string& relative) const;
    // A new file at `relative` for reading and writing, exclusively: fails
    // when anything stands there (CreateFile, EEXIST).
    Result<OwnedFd> createExclusive(const std::string& relative) const;

private:
    // A folder open beneath this one and one name in it.
    struct ParentFolder {
        OwnedFd folder;
        std::string name;
    };
    // The folder holding `relative`'s last name and that name: this root's
    // own descriptor for a name of its own (nothing opened), else the folder
    // walked to, held in `walked`.
    struct NameIn {
        OwnedFd walked;
        int folder = -1;
        std::string name;
    };
    Result<NameIn> nameIn(const std::string& relative, Error::Operation operation) const;
    // The folder `relative`, open for reading.
    Result<OwnedFd> openFolder(const std::string& relative) const;
    // The folders of a rename's two names, left open for their syncs.
    struct RenamedFolders {
        OwnedFd from;
        OwnedFd to;
    };
    // Renames `from` to `to` (over a file or link there with `replace`).
    Result<RenamedFolders> renameNames(const std::string& from, const std::string& to, bool replace) const;
    // The folder of `relative`'s last name, open, and that name.
    Result<ParentFolder> parentOf(const std::string& relative, Error::Operation operation) const;

    Root(OwnedFd fd, std::string path, std::shared_ptr<FileOps> ops);

    OwnedFd fd_;
    std::string path_;
    std::shared_ptr<FileOps> ops_;
};

// What Root::openFolderOf gives: the folder and the name to act on in it.
struct FolderOfFile {
    Root root;
    std::string name;
};

// The folder part of the name `relative` beneath a root, without "." parts or
// repeated slashes: "a/b" of "a/b/c", "" of "c".
std::string folderPartOf(const std::string& relative);

// The folder of the operator's `path`, as openFolderOf opens it: "/a/b" of
// "/a/b/c", "/" of "/a", "." of "a".
std::string folderOfPath(const std::string& path);

// How the operator knows `relative` beneath the folder shown as `shownRoot`,
// as Root::pathOf tells it.
std::string pathBeneath(const std::string& shownRoot, const std::string& relative);

// A chosen folder held by several owners at once (the application and the
// device library's writer thread): its operations are const and keep no state.
using SharedRoot = std::shared_ptr<const Root>;

} // namespace filesafe
