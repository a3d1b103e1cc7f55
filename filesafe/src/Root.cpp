/*
 * Reaches files and folders by paths relative to one held folder descriptor. parentOf() and
 * nameIn() split a path into the folder, walked to beneath that descriptor, and the last name; the
 * operation then works on that pair, so renaming a folder above in the meantime cannot redirect
 * it. Errors made here give the path in its normalised form. rename() syncs the folders it
 * changed, while renameUnsynced(), replace(), remove() and makeFolder() leave that to the caller,
 * who has sync().
 */
#include "filesafe/Root.h"

#include "filesafe/Walk.h"

#include "FileSafetyInternals.h"

#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

namespace filesafe {

namespace {

using Op = Error::Operation;


std::string withoutTrailingSlashes(std::string path)
{
    // The size check keeps "/" itself.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Makes the chosen `path` and its missing parents, each new folder's parent
// synced; the first failure is kept as it is (no permission, no space).
Result<void> makeChosenPath(FileOps& ops, const std::string& path)
{
    // Two attempts: for "/data/x/y" with only "/data" there, the first fails with ENOENT, the
    // recursion makes "/data/x", and the second makes "y". A second ENOENT is returned, so a
    // parent removed meanwhile cannot keep this looping.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (ops.makeFolder(AT_FDCWD, path, 0777) == 0)
            return syncMadeFolder(ops, AT_FDCWD, folderOfPath(path), "");
        if (errno == EEXIST)
            return {}; // the open decides whether it is a folder
        if (errno != ENOENT || attempt > 0)
            return Error{errno, "", Op::MakeFolder};
        const std::string parent = folderOfPath(path);
        // The recursion ends here: these have no parent left to make.
        if (parent == path || parent == "." || parent == "/")
            return Error{ENOENT, "", Op::MakeFolder};
        if (Result<void> made = makeChosenPath(ops, parent); !made)
            return made;
    }
    return Error{ENOENT, "", Op::MakeFolder};
}

// `relative` without "." parts and repeated or trailing slashes.
std::string normalised(const std::string& relative)
{
    // "a//b/./c/" becomes "a/b/c"; "", "." and "/" become "". A leading slash is lost, so a caller
    // that refuses absolute paths has to look before this. ".." is kept, as dropping it by text
    // alone could name another folder where links are involved.
    std::string out;
    std::size_t start = 0;
    // `<=` lets the last round start at the very end, after a trailing slash, where substr() still
    // gives an empty part.
    while (start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            slash = relative.size();
        const std::string part = relative.substr(start, slash - start);
        if (!part.empty() && part != ".")
            out += (out.empty() ? "" : "/") + part;
        start = slash + 1;
    }
    return out;
}

// The folder part and the last name of the normalised `whole`: "a/b" and "c"
// of "a/b/c", "" and "c" of "c".
std::pair<std::string, std::string> folderAndLastName(const std::string& whole)
{
    const std::size_t slash = whole.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), whole};
    return {whole.substr(0, slash), whole.substr(slash + 1)};
}

} // namespace

std::string folderOfPath(const std::string& path)
{
    // "a/b" gives "a", "/a" gives "/" and "a" gives ".". "a/b/" gives "a/b", so trailing slashes
    // must be gone where the parent is wanted.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Root::Root(OwnedFd fd, std::string path, std::shared_ptr<FileOps> ops)
    : fd_(std::move(fd)), path_(std::move(path)), ops_(ops ? std::move(ops) : systemFileOps())
{
}

Result<Root> Root::open(const std::string& path, bool create, std::shared_ptr<FileOps> ops)
{
    if (!ops)
        ops = systemFileOps();
    if (path.empty())
        return Error{ENOENT, "", Op::OpenFolder};
    // Trimmed so that makeChosenPath() finds the true parent to make and sync. The Root keeps
    // `path` as it was given, for showing.
    const std::string target = withoutTrailingSlashes(path);
    if (create) {
        if (const Result<void> made = makeChosenPath(*ops, target); !made)
            return made.error();
    }
    OwnedFd fd(ops->openAt(AT_FDCWD, target, kFolderFlags, 0));
    if (!fd.valid())
        return Error{errno, "", Op::OpenFolder};
    return Root(std::move(fd), path, std::move(ops));
}

Result<FolderOfFile> Root::openFolderOf(const std::string& path, std::shared_ptr<FileOps> ops)
{
    // "data/rec.fif" gives a Root on "data" and the name "rec.fif"; a bare "rec.fif" gives one on
    // ".". The file itself is not looked at and need not exist.
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    Result<Root> folder = open(folderOfPath(path), false, std::move(ops));
    if (!folder)
        return folder.error();
    return FolderOfFile{std::move(*folder), std::move(name)};
}

// Takes the descriptor over: the Root closes it. Whether it is a folder is not checked here.
Result<Root> Root::adopt(OwnedFd folder, std::string shownPath, std::shared_ptr<FileOps> ops)
{
    if (!folder.valid())
        return Error{EBADF, "", Op::OpenFolder};
    return Root(std::move(folder), std::move(shownPath), std::move(ops));
}

Result<Root> Root::adoptCopyOf(int folder, std::string shownPath, std::shared_ptr<FileOps> ops)
{
    // The caller keeps `folder`; the Root owns the duplicate. Both share one open file
    // description, and with it the offset.
    OwnedFd own(folder < 0 ? -1 : ::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!own.valid())
        return Error{folder < 0 ? EBADF : errno, "", Op::OpenFolder};
    return Root(std::move(own), std::move(shownPath), std::move(ops));
}

Result<Root> Root::sameFolderAs(const std::shared_ptr<const Root>& held, std::string shownPath,
                                std::shared_ptr<FileOps> ops)
{
    if (!held)
        return Error{EBADF, "", Op::OpenFolder};
    // An empty `shownPath` takes the held Root's. Its FileOps is not taken over: a null `ops`
    // means the system's.
    return adoptCopyOf(held->fd(), shownPath.empty() ? held->path() : std::move(shownPath), std::move(ops));
}

std::string pathBeneath(const std::string& shownRoot, const std::string& relative)
{
    if (relative.empty())
        return shownRoot;
    // "/data" and "a/b" give "/data/a/b"; "/" and "a" give "/a", without a second slash.
    return (!shownRoot.empty() && shownRoot.back() == '/' ? shownRoot : shownRoot + "/") + relative;
}

std::string Root::pathOf(const std::string& relative) const
{
    return pathBeneath(path_, relative);
}

Result<Root> Root::beneath(const std::string& relative, bool create) const
{
    // The walk gets `relative` as given and judges it; only the path shown is normalised. The new
    // Root owns its descriptor and shares `ops_`, so it may outlive this one.
    Result<OwnedFd> walked = walkBeneath(*ops_, fd_.get(), relative, create);
    if (!walked)
        return walked.error();
    return Root(std::move(*walked), pathOf(normalised(relative)), ops_);
}

Result<OwnedFd> Root::openFolder(const std::string& relative) const
{
    return walkBeneath(*ops_, fd_.get(), relative, false);
}

Result<OwnedFd> makeFoldersBeneath(const Root& root, const std::string& relative, mode_t mode)
{
    return walkBeneath(root.ops(), root.fd(), relative, true, mode);
}

Result<Root::ParentFolder> Root::parentOf(const std::string& relative, Op operation) const
{
    // Checked before normalised(), which would turn "/etc" into "etc" beneath this folder.
    if (!relative.empty() && relative.front() == '/')
        return Error{EXDEV, relative, operation};
    const std::string whole = normalised(relative);
    auto [folderPart, name] = folderAndLastName(whole);
    // A last name of ".." would act on a folder above the one walked to. Any ".." earlier in the
    // path is left to the walk.
    if (name == "..")
        return Error{EXDEV, whole, operation};
    if (!isSingleComponent(name))
        return Error{EINVAL, whole, operation};
    // For a bare name the folder part is "", and the walk opens this folder anew. A failed walk's
    // error is passed on as it is, naming the component that stopped it.
    Result<OwnedFd> folder = walkBeneath(*ops_, fd_.get(), folderPart, false);
    if (!folder)
        return folder.error();
    return ParentFolder{std::move(*folder), std::move(name)};
}

std::string folderPartOf(const std::string& relative)
{
    // "a/b/c" gives "a/b" and "c" gives "".
    return folderAndLastName(normalised(relative)).first;
}

Result<FolderOfFile> Root::openParent(const std::string& relative) const
{
    Result<ParentFolder> parent = parentOf(relative, Op::OpenFolder);
    if (!parent)
        return parent.error();
    return FolderOfFile{Root(std::move(parent->folder), pathOf(folderPartOf(relative)), ops_),
                        std::move(parent->name)};
}

Result<RegularFile> Root::openFile(const std::string& relative, int access) const
{
    const Result<ParentFolder> parent = parentOf(relative, Op::OpenFile);
    if (!parent)
        return parent.error();
    // A file with further hard links is refused with EMLINK: writing through this name would
    // change it under names elsewhere.
    Result<RegularFile> file = openRegularFileAt(*ops_, parent->folder.get(), parent->name, access, OtherNames::Refused);
    if (file)
        return file;
    Error error = file.error();
    // The open knew only the last name; the caller gets the whole path. The rest of the error,
    // such as the type found, is kept.
    error.component = normalised(relative);
    return error;
}

Result<OwnedFd> Root::createFile(const std::string& relative, int flags, mode_t mode) const
{
    const Result<ParentFolder> parent = parentOf(relative, Op::CreateFile);
    if (!parent)
        return parent.error();
    Result<OwnedFd> created = createFileAt(*ops_, parent->folder.get(), parent->name, flags, mode);
    if (!created)
        return Error{created.error().error, normalised(relative), Op::CreateFile};
    return created;
}

Result<void> Root::writeAtomic(const std::string& relative, std::string_view content,
                               const WriteOptions& options) const
{
    const Result<ParentFolder> parent = parentOf(relative, Op::Write);
    if (!parent)
        return parent.error();
    if (const Result<void> written = writeFileAtomicAt(*ops_, parent->folder.get(), parent->name, content, options);
        !written) {
        const Error& failure = written.error();
        // SyncWritten is kept so that the caller can tell it apart; any other step's failure
        // becomes Write.
        return Error{failure.error, normalised(relative),
                     failure.operation == Op::SyncWritten ? Op::SyncWritten : Op::Write};
    }
    return {};
}

// Hands back both folders' descriptors, so that rename() syncs the very folders the names moved
// between without walking again.
Result<Root::RenamedFolders> Root::renameNames(const std::string& from, const std::string& to, bool replace) const
{
    Result<ParentFolder> fromParent = parentOf(from, Op::Rename);
    if (!fromParent)
        return fromParent.error();
    Result<ParentFolder> toParent = parentOf(to, Op::Rename);
    if (!toParent)
        return toParent.error();
    if (ops_->renameBetween(fromParent->folder.get(), fromParent->name, toParent->folder.get(), toParent->name,
                            replace) != 0) {
        // Named for what stood in the way at the target, else for the one moved.
        const bool atTarget = errno == EEXIST || errno == EISDIR || errno == ENOTEMPTY;
        // Braces evaluate from left to right, so errno is read before normalised() can change it.
        // Moving "a/x" to "b/y", EEXIST names "b/y" and ENOENT names "a/x".
        return Error{errno, normalised(atTarget ? to : from), Op::Rename};
    }
    return RenamedFolders{std::move(fromParent->folder), std::move(toParent->folder)};
}

Result<void> Root::rename(const std::string& from, const std::string& to) const
{
    const Result<RenamedFolders> renamed = renameNames(from, to, false);
    if (!renamed)
        return renamed.error();
    // Compared in normalised form: "a/x" and "./a/y" share the folder "a", which is then synced
    // once.
    const bool oneFolder = folderPartOf(from) == folderPartOf(to);
    // The target folder goes first, so that the new name is made durable before the loss of the
    // old one. An error from here on means the rename has happened but may not survive a power
    // cut.
    for (const OwnedFd* folder : {&renamed->to, &renamed->from}) {
        if (folder == &renamed->from && oneFolder)
            break;
        if (ops_->fsync(folder->get()) != 0 && errno != EINVAL)
            return Error{errno, folderPartOf(folder == &renamed->to ? to : from), Op::Sync};
    }
    return {};
}

Result<void> Root::replace(const std::string& from, const std::string& to) const
{
    // Whatever the rename can replace at `to` is replaced; neither folder is synced here.
    const Result<RenamedFolders> renamed = renameNames(from, to, true);
    if (!renamed)
        return renamed.error();
    return {};
}

Result<void> Root::remove(const std::string& relative) const
{
    const Result<NameIn> parent = nameIn(relative, Op::Remove);
    if (!parent)
        return parent.error();
    if (ops_->unlink(parent->folder, parent->name) != 0)
        return Error{errno, normalised(relative), Op::Remove};
    return {};
}

Result<std::vector<std::string>> Root::list(const std::string& relative) const
{
    // This folder itself is listed from its descriptor: the listing opens
    // one of its own, so the one held keeps its offset.
    OwnedFd walked;
    if (!normalised(relative).empty()) {
        Result<OwnedFd> folder = openFolder(relative);
        if (!folder)
            return folder.error();
        walked = std::move(*folder);
    }
    std::vector<std::string> names;
    if (ops_->listNames(walked.valid() ? walked.get() : fd_.get(), names) != 0)
        return Error{errno, normalised(relative), Op::List};
    return names;
}

Result<void> Root::sync(const std::string& relative) const
{
    OwnedFd target;
    Result<OwnedFd> folder = openFolder(relative);
    Error error = folder.error();
    if (folder)
        target = std::move(*folder);
    // The path is tried as a folder first. ENOTDIR naming all of "a/b" means that "b" is no
    // folder, so it is opened as a file; ENOTDIR naming only "a" means something stands in the
    // way, and stays the error.
    if (error.error == ENOTDIR && error.component == normalised(relative)) {
        Result<RegularFile> file = openFile(relative, O_RDONLY);
        error = file.error();
        if (file)
            target = std::move(file->fd);
    }
    if (error.failed())
        return error;
    // EINVAL comes from a file system that cannot sync this; there is nothing more to do for it.
    if (ops_->fsync(target.get()) != 0 && errno != EINVAL)
        return Error{errno, normalised(relative), Op::Sync};
    return {};
}

Result<Root::NameIn> Root::nameIn(const std::string& relative, Op operation) const
{
    // A bare name needs no walk: it is used with the held descriptor, which `walked` stays empty
    // for. `folder` is only borrowed and must not outlive this Root or the NameIn.
    if (isSingleComponent(relative))
        return NameIn{OwnedFd(), fd_.get(), relative};
    Result<ParentFolder> parent = parentOf(relative, operation);
    if (!parent)
        return parent.error();
    NameIn in{std::move(parent->folder), -1, std::move(parent->name)};
    // Set after the move, from the descriptor that `in` now owns.
    in.folder = in.walked.get();
    return in;
}

Result<struct stat> Root::status(const std::string& relative) const
{
    const Result<NameIn> in = nameIn(relative, Op::Examine);
    if (!in)
        return in.error();
    struct stat st {};
    if (ops_->statAt(in->folder, in->name, st) != 0)
        return Error{errno, normalised(relative), Op::Examine};
    return st;
}

Result<void> Root::makeFolder(const std::string& relative, mode_t mode) const
{
    // Makes the last folder only: missing parents fail the walk, unlike in beneath() with
    // `create`.
    const Result<NameIn> in = nameIn(relative, Op::MakeFolder);
    if (!in)
        return in.error();
    if (ops_->makeFolder(in->folder, in->name, mode) != 0)
        return Error{errno, normalised(relative), Op::MakeFolder};
    return {};
}

Result<void> Root::removeFolder(const std::string& relative) const
{
    const Result<NameIn> in = nameIn(relative, Op::Remove);
    if (!in)
        return in.error();
    if (ops_->removeFolder(in->folder, in->name) != 0)
        return Error{errno, normalised(relative), Op::Remove};
    return {};
}

Result<void> Root::renameUnsynced(const std::string& from, const std::string& to) const
{
    const Result<NameIn> fromIn = nameIn(from, Op::Rename);
    if (!fromIn)
        return fromIn.error();
    const Result<NameIn> toIn = nameIn(to, Op::Rename);
    if (!toIn)
        return toIn.error();
    // Equal only when both are bare names, on the held descriptor. "d/a" to "d/b" walks twice and
    // holds two descriptors, so renameBetween() does it, with the same result.
    const bool oneFolder = fromIn->folder == toIn->folder;
    if ((oneFolder ? ops_->rename(fromIn->folder, fromIn->name, toIn->name, false)
                   : ops_->renameBetween(fromIn->folder, fromIn->name, toIn->folder, toIn->name, false))
        != 0) {
        const bool atTarget = errno == EEXIST || errno == EISDIR || errno == ENOTEMPTY;
        return Error{errno, normalised(atTarget ? to : from), Op::Rename};
    }
    return {};
}

Result<OwnedFd> Root::createUnnamed(const std::string& folder) const
{
    OwnedFd walked;
    int at = fd_.get();
    if (!normalised(folder).empty()) {
        Result<OwnedFd> opened = openFolder(folder);
        if (!opened)
            return opened.error();
        walked = std::move(*opened);
        at = walked.get();
    }
    // The file has no name until linkUnnamed() gives it one. `walked` may close on return, as the
    // new descriptor does not depend on it.
    OwnedFd created(ops_->createUnnamed(at));
    if (!created.valid())
        return Error{errno, normalised(folder), Op::CreateFile};
    return created;
}

Result<void> Root::linkUnnamed(int file, const std::string& relative) const
{
    const Result<NameIn> in = nameIn(relative, Op::CreateFile);
    if (!in)
        return in.error();
    // `file` stays the caller's to close.
    if (ops_->linkUnnamed(file, in->folder, in->name) != 0)
        return Error{errno, normalised(relative), Op::CreateFile};
    return {};
}

Result<OwnedFd> Root::createExclusive(const std::string& relative) const
{
    const Result<NameIn> in = nameIn(relative, Op::CreateFile);
    if (!in)
        return in.error();
    OwnedFd created(ops_->createExclusive(in->folder, in->name));
    if (!created.valid())
        return Error{errno, normalised(relative), Op::CreateFile};
    return created;
}

} // namespace filesafe
