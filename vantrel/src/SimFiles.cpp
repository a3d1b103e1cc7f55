/*
 * Writes, creates and copies files for the simulation, mostly relative to a folder held open as a
 * filesafe::Root, so a path is not looked up again between steps. WriteFileNoFollow opens the
 * folder of a path and hands over to WriteFileAt. MakeDirectories is the exception and works on
 * plain paths. Failures come back as results, empty names or false.
 */
#include "SimFiles.h"

#include "filesafe/AtomicWrite.h"
#include "filesafe/FileOps.h"
#include "filesafe/Root.h"
#include "filesafe/Trees.h"
#include "filesafe/Walk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel::Sim {

filesafe::Result<void> WriteFileAt(const filesafe::Root& folder, const std::string& name, const std::string& text,
                                   bool exclusive)
{
    // Both branches leave their outcome here, so that a failure gets its readable message in one
    // place below.
    filesafe::Error failed;
    if (!exclusive) {
        failed = folder.writeAtomic(name, text).error();
    } else {
        filesafe::Result<filesafe::OwnedFd> created = folder.createFile(name, O_WRONLY, 0644);
        if (!created) {
            failed = created.error();
        } else {
            filesafe::OwnedFd& fd = *created;
            if (const filesafe::Written written = filesafe::writeAll(folder.ops(), fd.get(), text.data(), text.size());
                !written)
                failed = {written.error().error, name, filesafe::Error::Operation::Write};
            else if (!fd.close())
                failed = {errno, name, filesafe::Error::Operation::Write};
        }
    }
    if (failed.failed())
        return failed.toldAs(failed.message(folder.path()));
    return {};
}

filesafe::Result<void> WriteFileNoFollow(const std::string& path, const std::string& text, bool exclusive,
                                         std::shared_ptr<filesafe::FileOps> ops)
{
    const filesafe::Result<filesafe::FolderOfFile> opened = filesafe::Root::openFolderOf(path, std::move(ops));
    // No Root exists to give its path here, so the message takes the folder from the path itself.
    if (!opened)
        return opened.error().toldAs(opened.error().message(filesafe::folderOfPath(path)));
    return WriteFileAt(opened->root, opened->name, text, exclusive);
}

std::string UniqueFileAt(const filesafe::Root& folder, const std::string& prefix, const std::string& suffix)
{
    // Only a name already taken is worth another try. Any other error, such as a full disk, would
    // repeat, so it ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + filesafe::randomLetters() + suffix;
        // The descriptor closes at the end of each pass, but the empty file stays and keeps the
        // name reserved for the caller.
        const filesafe::Result<filesafe::OwnedFd> file = folder.createFile(name, O_WRONLY, 0600);
        if (file)
            return name;
        if (file.error().error != EEXIST)
            break;
    }
    return {};
}

std::string UniqueFolderAt(const filesafe::Root& folder, const std::string& prefix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + filesafe::randomLetters();
        // Creating the folder is itself the test for a free name, so no gap lies between checking
        // and making.
        const filesafe::Result<void> made = folder.makeFolder(name, 0700);
        if (made)
            return name;
        if (made.error().error != EEXIST)
            break;
    }
    return {};
}

bool MakeDirectories(const std::string& dir)
{
    if (dir.empty())
        return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 skips a leading slash: "/a/b" makes "/a", then "/a/b", and never
        // tries to make "/".
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty())
            continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // mkdir also reports EEXIST for a plain file, so the last step confirms that a directory
    // stands there. Parents made before a failure are left in place.
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CopyNoFollow(const std::string& source, const filesafe::Root& to)
{
    // The source is named by the caller and may sit in a folder others write
    // to: it is taken only when it is no link itself, and everything beneath it
    // is walked by descriptors, so a folder swapped for a link mid-copy is
    // never entered.
    const filesafe::Result<filesafe::FolderOfFile> opened = filesafe::Root::openFolderOf(source);
    if (!opened || !filesafe::isSingleComponent(opened->name))
        return false;
    const auto& [from, name] = *opened;
    const filesafe::Result<struct stat> st = from.status(name);
    if (!st || !(S_ISREG(st->st_mode) || S_ISDIR(st->st_mode)))
        return false; // symlinks and special files are never copied
    return filesafe::copyTreeAt(to.ops(), from.fd(), name, to.fd()).ok();
}

} // namespace Vantrel::Sim
