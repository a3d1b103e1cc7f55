#include "vantrel/fiff/RecordingNotes.h"

#include "fiff/BidsRunRepair.h"
#include "fiff/CopyNoteRepair.h"
#include "fiff/FiffPartLinks.h"
#include "fiff/FiffTail.h"
#include "fiff/RecordingFolderIdentity.h"
#include "filesafe/FileOps.h"
#include "fiff/RecordingNoteFile.h"
#include "fiff/RecordingNoteRepair.h"
#include "fiff/RecordingPartRemoval.h"

#include "filesafe/RegularFile.h"
#include "filesafe/Root.h"
#include "filesafe/SameFile.h"
#include "filesafe/Walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel {

namespace fs = std::filesystem;
using Outcome = RecordingRepair::Outcome;

namespace {

// No set the recorder writes has nearly as many parts; a chain longer than
// this loops.
constexpr int kMaxFollowedParts = 10000;

bool endsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool heldByAnother(int lockErrno)
{
    return lockErrno == EAGAIN || lockErrno == EACCES;
}

std::string folderOf(const std::string& path)
{
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// The operations, lent to a root for the while: their owner keeps them.
std::shared_ptr<filesafe::FileOps> lent(filesafe::FileOps& ops)
{
    return std::shared_ptr<filesafe::FileOps>(&ops, [](filesafe::FileOps*) {});
}

// Removes the note `name` from its folder; off the disk too with `durably`: 0,
// or the error number of the step that failed.
int removeNote(const filesafe::Root& notes, const std::string& name, bool durably)
{
    if (const filesafe::Result<void> removed = notes.remove(name); !removed)
        return removed.error().error;
    if (durably && notes.ops().fsync(notes.fd()) != 0)
        return errno;
    return 0;
}

// A note left by a cut-short note write, unless it is this process's own: gone
// once no writer holds it.
void removeLeftTemporary(const filesafe::Root& notes, const std::string& name)
{
    const filesafe::Result<filesafe::RegularFile> f = filesafe::openRegularFileAt(notes.ops(), notes.fd(), name, O_RDWR);
    if ((!f && filesafe::isNotRegular(f.error())) || (f && notes.ops().lock(f->fd.get()) == 0))
        removeNote(notes, name, false);
}

// Sorts the note `name` (shown as `path`) into `out`: left behind, busy, or a problem.
void listNote(const filesafe::Root& notes, const std::string& name, const std::string& path,
              RecordingNotes::Listing& out)
{
    RecordingNote note;
    note.notePath = path;
    const auto problem = [&](const std::string& why, bool removing) {
        const bool removed = removing && removeNote(notes, name, false) == 0;
        out.problems.push_back("The note " + path + " " + why + (removed ? " and was removed" : ""));
    };
    const filesafe::Result<filesafe::RegularFile> opened
        = filesafe::openRegularFileAt(notes.ops(), notes.fd(), name, O_RDWR);
    if (!opened && filesafe::isMissing(opened.error()))
        return; // its writer removed it meanwhile
    if (!opened && filesafe::isNotRegular(opened.error()))
        return problem("is not a file", true);
    if (!opened) // perhaps another user's: not ours to remove
        return problem(std::string("cannot be opened: ") + std::strerror(opened.error().error), false);
    const filesafe::RegularFile& f = *opened;
    std::string text, why;
    if (notes.ops().lock(f.fd.get()) != 0) {
        const int err = errno;
        if (!heldByAnother(err))
            return problem(std::string("cannot be locked: ") + std::strerror(err), false);
        // Its writer is still at work; the file it names is only for the log.
        if (detail::readNote(notes.ops(), f.fd.get(), f.st, text, why))
            detail::parseNote(text, note);
        out.busy.push_back(std::move(note));
        return;
    }
    if (!filesafe::nameIsOpenFile(notes.ops(), notes.fd(), name, f.fd.get())) {
        // Replaced by its writer, which holds the new one, or removed by it.
        if (notes.status(name))
            out.busy.push_back(std::move(note));
        return;
    }
    if (!detail::readNote(notes.ops(), f.fd.get(), f.st, text, why))
        return problem(why, true);
    if (!detail::parseNote(text, note))
        return problem("cannot be read", true);
    // Its recording ended whole; only the note's removal did not reach the disk.
    if (note.ended) {
        if (const int err = removeNote(notes, name, true))
            problem(std::string("of a recording that ended whole cannot be removed: ") + std::strerror(err), false);
        return;
    }
    out.notes.push_back(std::move(note));
}

} // namespace

void RecordingNotes::setFolder(const std::string& folder)
{
    detail::setRecordingNoteFolder(folder);
}

RecordingNotes::Listing RecordingNotes::read(const std::string& folder)
{
    return detail::readRecordingNotes(folder, *filesafe::systemFileOps());
}

RecordingRepair RecordingNotes::repair(const RecordingNote& note)
{
    return detail::repairRecording(note, *filesafe::systemFileOps());
}

RecordingNotes::Listing detail::readRecordingNotes(const std::string& folder, filesafe::FileOps& ops)
{
    RecordingNotes::Listing out;
    const filesafe::Result<filesafe::Root> opened = filesafe::Root::open(folder, false, lent(ops));
    filesafe::Error listed = opened.error();
    std::vector<std::string> names;
    if (opened) {
        filesafe::Result<std::vector<std::string>> found = opened->list("");
        listed = found.error();
        if (found)
            names = std::move(*found);
    }
    if (listed.failed()) {
        out.error = "Cannot list " + folder + ": " + std::strerror(listed.error);
        return out;
    }
    const filesafe::Root& notes = *opened;
    for (const std::string& name : names) {
        const std::string path = detail::notePathIn(folder, name);
        if (const auto temp = name.find(detail::kNoteTempInfix); temp != std::string::npos) {
            if (!detail::isOwnRecordingNote(detail::notePathIn(folder, name.substr(0, temp) + detail::kNoteSuffix)))
                removeLeftTemporary(notes, name);
            continue;
        }
        if (endsWith(name, detail::kNoteSuffix) && !detail::isOwnRecordingNote(path))
            listNote(notes, name, path, out);
    }
    const auto byNote = [](const RecordingNote& a, const RecordingNote& b) { return a.notePath < b.notePath; };
    std::sort(out.notes.begin(), out.notes.end(), byNote);
    std::sort(out.busy.begin(), out.busy.end(), byNote);
    return out;
}

namespace {

// The folder the operator chose, by a note of an earlier version that names
// none: a BIDS part's dataset (above sub-X[/ses-Y]/meg), else the part's folder.
std::string derivedRoot(const std::string& filePath)
{
    const fs::path meg = fs::path(filePath).parent_path();
    if (meg.filename() == "meg") {
        fs::path subject = meg.parent_path();
        if (subject.filename().string().starts_with("ses-"))
            subject = subject.parent_path();
        if (subject.filename().string().starts_with("sub-") && !subject.parent_path().empty())
            return subject.parent_path().string();
    }
    return folderOf(filePath);
}

// Whether the folder `folder` beneath the note's root is one its BIDS start made.
bool madeByItsStart(const RecordingNote& note, const std::string& folder)
{
    if (!note.bidsStart)
        return false;
    const std::string& dataset = note.bidsStart->dataset;
    return std::any_of(note.bidsStart->folders.begin(), note.bidsStart->folders.end(), [&](const std::string& made) {
        return folder == (dataset.empty() ? made : dataset + "/" + made);
    });
}

// One file a note names, as the repair finds it beneath the note's root.
struct Examined {
    // Refused: a link, FIFO or device at the file or where a folder of it belongs.
    enum class Found { Ours, Missing, NotAFile, Another, Busy, Failed, Unfollowable, Refused };
    Found found = Found::Failed;
    std::string path;     // as the operator knows it
    std::string relative; // beneath the root
    std::optional<filesafe::Root> folder; // its folder, walked from the root
    std::string name;         // its name in that folder
    filesafe::RegularFile file;
    bool writable = false;
    FIFFLIB::detail::FiffTail tail;
    std::string why; // Failed, Unfollowable, Refused
};

// A part of the set the note does not name (its note could not be written),
// known by the part before it, whose next-file reference names it: it carries
// the measurement id of that part's set and names that part as its previous.
struct ReferredBy {
    std::string measurementId;
    std::string name; // the referring part's name in the folder both are in
};

// Its inode and FIFF file id name the file; the device number does not, as it
// changes when the disk or share is attached again. A file whose file id a kill
// or a power cut left torn is known by its inode and the bytes of the id that
// landed (the rest are zeros or missing). Another name of it (a hard link) is
// no danger: nothing of a file is read or changed before its inode is the one
// noted. With `referredBy`, the file is a part no note names, known by what
// the part before it refers to instead (its tail is read in any case, so that
// a file the part refers to is known to hold data or not).
Examined examine(const filesafe::Root& root, const std::string& relative, const std::string& path, uint64_t inode,
                 const std::string& fileId, const ReferredBy* referredBy = nullptr)
{
    using Found = Examined::Found;
    Examined e;
    e.path = path;
    e.relative = relative;
    filesafe::Result<filesafe::FolderOfFile> parent = root.openParent(relative);
    if (!parent) {
        const filesafe::Error& walked = parent.error();
        const bool missing = walked.error == ENOENT || walked.error == ENOTDIR;
        e.found = missing ? Found::Missing : Found::Refused;
        e.why = walked.message(root.path());
        return e;
    }
    e.name = std::move(parent->name);
    filesafe::FileOps& ops = root.ops();
    e.folder = std::move(parent->root);
    const std::string& name = e.name;
    filesafe::Result<filesafe::RegularFile> opened = filesafe::openRegularFileAt(ops, e.folder->fd(), name, O_RDWR);
    e.writable = true;
    if (!opened && (opened.error().error == EACCES || opened.error().error == EROFS)) {
        opened = filesafe::openRegularFileAt(ops, e.folder->fd(), name, O_RDONLY); // perhaps nothing to cut
        e.writable = false;
    }
    if (!opened) {
        const int err = opened.error().error;
        if (filesafe::isMissing(opened.error())) {
            e.found = Found::Missing;
        } else if (err == EISDIR) {
            e.found = Found::NotAFile;
        } else if (filesafe::isNotRegular(opened.error())) {
            e.found = Found::Refused;
            e.why = err == ELOOP
                ? filesafe::Error{ELOOP, relative, filesafe::Error::Operation::OpenFile}.message(root.path())
                : "something other than a file is there now";
        } else {
            e.why = std::string("cannot open it: ") + std::strerror(err);
        }
        return e;
    }
    e.file = std::move(opened).value();
    const int fd = e.file.fd.get();
    if (!referredBy && uint64_t(e.file.st.st_ino) != inode) {
        e.found = Found::Another;
        return e;
    }
    // The lock its writer held while it wrote: taken, the writer is gone.
    if (ops.lock(fd) != 0) {
        if (const int err = errno; !filesafe::noFileLocks(err)) {
            e.found = heldByAnother(err) ? Found::Busy : Found::Failed;
            e.why = heldByAnother(err) ? "another process is still writing it"
                                       : std::string("cannot lock it: ") + std::strerror(err);
            return e;
        }
    }
    if (ops.fstat(fd, e.file.st) != 0) {
        const int err = errno;
        e.why = std::string("cannot examine it: ") + std::strerror(err);
        return e;
    }
    if (std::string readError;
        !referredBy && !FIFFLIB::detail::startsWithFileId(ops, fd, e.file.st.st_size, fileId, &readError)) {
        if (!readError.empty()) {
            e.why = "cannot read it: " + readError;
            return e;
        }
        e.found = Found::Another;
        return e;
    }
    filesafe::Result<FIFFLIB::detail::FiffTail> tail = FIFFLIB::detail::scanFiffTail(ops, fd, e.file.st.st_size);
    if (!tail) {
        e.why = "cannot read it: " + tail.error().message({});
        return e;
    }
    e.tail = std::move(*tail);
    if (e.tail.kind == FIFFLIB::detail::FiffTail::Kind::Unfollowable) {
        e.found = Found::Unfollowable;
        e.why = e.tail.problem;
        return e;
    }
    if (referredBy) {
        const filesafe::Result<FIFFLIB::detail::FiffPartLinks> links
            = FIFFLIB::detail::readFiffPartLinks(ops, fd, e.file.st.st_size);
        if (!links) {
            e.why = "cannot read it: " + links.error().message({});
            return e;
        }
        const bool ofTheSet = !links->measurementId.empty() && links->measurementId == referredBy->measurementId
            && links->previousName == referredBy->name;
        e.found = ofTheSet ? Found::Ours : Found::Another;
        return e;
    }
    e.found = Found::Ours;
    return e;
}

// How the folder of `relative` beneath `root` stands: there; away (missing,
// as a disk or share not attached above it leaves it, or on another file
// system than the one noted (`fileSystem`, its device 0: not noted), as the
// empty mount point of a disk not attached is), which a later start may find
// back; or refused (a link or something else planted on the way), which
// nothing follows.
enum class FolderFound { Here, Away, Refused };
FolderFound findFolder(const filesafe::Root& root, const std::string& relative, const detail::NotedFolder& fileSystem,
                       std::string& why)
{
    const std::string folder = filesafe::folderPartOf(relative);
    const filesafe::Result<filesafe::Root> opened = root.beneath(folder, false);
    if (!opened) {
        const filesafe::Error& walked = opened.error();
        if (walked.error == ENOENT || walked.error == ENOTDIR) {
            why = "its folder " + root.pathOf(folder) + " is missing";
            return FolderFound::Away;
        }
        why = walked.message(root.path());
        return FolderFound::Refused;
    }
    if (fileSystem.device == 0)
        return FolderFound::Here;
    const detail::FolderIdentity identity = detail::identifyFolder(*opened, root.pathOf(folder), fileSystem);
    // One that cannot be examined is taken for the noted one, as before it was told apart.
    if (identity.found != detail::FolderIdentity::Found::Elsewhere)
        return FolderFound::Here;
    why = identity.why;
    return FolderFound::Away;
}

} // namespace

RecordingRepair detail::repairRecording(const RecordingNote& note, filesafe::FileOps& ops)
{
    using Found = Examined::Found;
    RecordingRepair r;
    // Whichever part it settles on, the recording is known by its first.
    const auto settleOn = [&](const std::string& path, int part) {
        r.filePath = path;
        r.part = part;
        r.firstFile = part == 1 || note.firstPath.empty() ? path : note.firstPath;
    };
    settleOn(note.filePath, note.part);
    r.copy = !note.copyParts.empty();
    const auto failed = [&](std::string reason) {
        r.outcome = Outcome::Failed;
        r.reason = std::move(reason);
        return r; // the note stays: the next try may succeed
    };
    const auto ioFailure = [&](const std::string& what, int err) { return failed(what + ": " + std::strerror(err)); };
    const auto kept = [&](Outcome outcome, std::string reason) {
        r.outcome = outcome;
        r.reason = std::move(reason);
        return r;
    };
    // The note is removed through its folder, and off the disk, so that a power
    // cut after a repair brings back no note.
    const filesafe::Result<filesafe::FolderOfFile> noteFolder = filesafe::Root::openFolderOf(note.notePath, lent(ops));
    if (!noteFolder)
        return ioFailure("cannot open the folder of its note", noteFolder.error().error);
    const auto& [notes, noteName] = *noteFolder;

    // The note is taken only from a writer that is gone, and held until it is removed.
    filesafe::Result<filesafe::RegularFile> openedNote = filesafe::openRegularFileAt(ops, notes.fd(), noteName, O_RDWR);
    if (!openedNote && filesafe::isMissing(openedNote.error()))
        return kept(Outcome::Busy, "another process has taken its note");
    if (!openedNote && filesafe::isNotRegular(openedNote.error()))
        return failed("its note is not a file");
    if (!openedNote)
        return ioFailure("cannot open its note", openedNote.error().error);
    filesafe::RegularFile noteFile = std::move(openedNote).value();
    if (ops.lock(noteFile.fd.get()) != 0) {
        const int err = errno;
        return heldByAnother(err) ? kept(Outcome::Busy, "another process is still writing it")
                                  : ioFailure("cannot lock its note", err);
    }
    if (!filesafe::nameIsOpenFile(ops, notes.fd(), noteName, noteFile.fd.get()))
        return kept(Outcome::Busy, "its note was replaced by its writer");

    // Every file is reached beneath the folder the operator chose, opened once
    // as the operator chose it (a link there followed); nothing beneath it is.
    const std::string rootPath = note.root.empty() ? derivedRoot(note.filePath) : note.root;
    const auto beneath = [&](const std::string& path) {
        return path.empty() ? std::string() : detail::nameBeneath(rootPath, path).value_or(std::string());
    };
    for (const std::string* path : {&note.filePath, &note.previousPath, &note.previousOldPath, &note.nextPath})
        if (!path->empty() && beneath(*path).empty())
            return failed("it names " + *path + ", which is not beneath " + rootPath);
    const filesafe::Result<filesafe::Root> held = filesafe::Root::open(rootPath, false, lent(ops));
    if (!held) {
        // A disk or share not attached now may be attached at a later start.
        if (const int err = held.error().error; err == ENOENT || err == ENOTDIR)
            return kept(Outcome::FolderMissing, "its folder " + folderOf(note.filePath) + " is missing");
        return failed(held.error().message(rootPath));
    }
    const filesafe::Root& root = *held;
    // The folder at the root's path now is the one held while recording, else
    // nothing beneath it is the recording's: it was moved or replaced, or a
    // link there leads elsewhere now (perhaps to the operator's own copy).
    // Its disk attached again under another device number is the same disk.
    const bool rootProven = note.rootInode != 0;
    if (rootProven) {
        const detail::FolderIdentity identity
            = detail::identifyFolder(root, rootPath, {note.rootDevice, note.rootFileSystem, note.rootInode});
        if (identity.found == detail::FolderIdentity::Found::Failed)
            return failed(identity.why);
        if (identity.found == detail::FolderIdentity::Found::Elsewhere)
            return kept(Outcome::FolderMissing, identity.why);
    }
    // Else (a note of an earlier version) a part found to be the recording's,
    // by its inode and file id, proves the folder it stands in.
    std::optional<struct stat> provenPart;
    std::string away;
    const FolderFound folderFound = findFolder(root, beneath(note.filePath), {}, away);
    if (folderFound == FolderFound::Refused)
        return failed(std::move(away));
    // A folder its start made, missing beneath the folder held while
    // recording, was never made or was taken back: nothing of the run is left.
    const bool startsFolderGone = folderFound == FolderFound::Away && rootProven
        && madeByItsStart(note, filesafe::folderPartOf(beneath(note.filePath)));
    if (folderFound == FolderFound::Away && !startsFolderGone)
        return kept(Outcome::FolderMissing, std::move(away));

    // Settled once its note is gone on the disk: until then a power cut brings it back.
    const auto removeNote = [&]() -> RecordingRepair {
        if (const filesafe::Result<void> removed = notes.remove(noteName); !removed)
            return ioFailure("cannot remove its note", removed.error().error);
        if (ops.fsync(notes.fd()) != 0) {
            const int err = errno;
            return ioFailure("cannot remove its note on the disk", err);
        }
        return r;
    };

    // A copy's save cut short: settled in its folder, then its note goes.
    if (!note.copyParts.empty()) {
        // A copy's note always knows its folder: nothing else is touched.
        if (!rootProven)
            return failed("its note does not say which folder the copy was saved into");
        if (!detail::settleCopyNote(note, root, ops, r))
            return r;
        return removeNote();
    }

    // The part the note named before it was created, should it be there still
    // empty: no part of the set, and nothing else would remove it.
    const auto removeUnwrittenNext = [&]() -> std::optional<std::string> {
        if (note.nextPath.empty())
            return std::nullopt;
        const filesafe::Result<detail::PartRemoval> removal
            = detail::removeUnwrittenPartAt(root, beneath(note.nextPath));
        if (!removal)
            return removal.error().message({});
        if (*removal == detail::PartRemoval::Removed)
            r.removedParts.push_back(note.nextPath);
        return std::nullopt;
    };
    const auto settled = [&](Outcome outcome, std::string reason = {}) {
        r.outcome = outcome;
        r.reason = std::move(reason);
        if (std::optional<std::string> error = removeUnwrittenNext())
            return failed(std::move(*error));
        const detail::RecordingFolderProof proof{rootProven, provenPart, note.notePath};
        if (std::string sideFiles = detail::settleBidsRunSideFiles(r, ops, root, beneath(r.filePath), proof, note.bidsStart);
            !sideFiles.empty())
            return failed(std::move(sideFiles));
        return removeNote();
    };

    // Noted before its first part was created: whatever stands at the name is
    // known only as the empty part the recording may have begun.
    // Where its note with the part's identity could not be written, the part
    // may have been written on: it is told apart from another file by nothing.
    if (note.inode == 0 && note.fileId.empty() && note.nextPath == note.filePath) {
        const filesafe::Result<struct stat> st = root.status(beneath(note.filePath));
        if (st && S_ISREG(st->st_mode) && st->st_size > 0)
            return settled(Outcome::Failed, "its note was written before its first part was created, and cannot tell "
                                            "that part from another file: it is left as it is");
        return settled(Outcome::Gone, "it was cut short before its first part was created");
    }
    if (startsFolderGone)
        return settled(Outcome::Gone, "it was cut short before it held a sample, and " + std::move(away));

    // The file is taken for gone or replaced only where the noted disk is.
    const auto goneFrom = [&](const Examined& e, const char* what) {
        std::string why;
        switch (findFolder(root, e.relative, {note.device, note.fileSystem, 0}, why)) {
        case FolderFound::Here:
            break;
        case FolderFound::Away:
            return kept(Outcome::FolderMissing, std::move(why));
        case FolderFound::Refused:
            return failed(std::move(why));
        }
        return settled(Outcome::Gone, what);
    };
    // How a file found settles the note, unless it is the writer's own.
    const auto notOurs = [&](const Examined& e, int part) -> std::optional<RecordingRepair> {
        settleOn(e.path, part);
        switch (e.found) {
        case Found::Ours:
            provenPart = e.file.st;
            return std::nullopt;
        case Found::Missing:
            return goneFrom(e, "no file is there");
        case Found::NotAFile:
            return goneFrom(e, "something other than a file is there now");
        case Found::Another:
            return goneFrom(e, "another file is there now");
        case Found::Busy:
            return kept(Outcome::Busy, e.why);
        case Found::Failed:
        case Found::Refused:
            return failed(e.why);
        case Found::Unfollowable:
            return settled(Outcome::Failed, e.why);
        }
        return failed(e.why);
    };
    // Cuts the file back to `at`, on the disk before the note goes: 0, or the
    // error number of the step that failed.
    const auto cut = [&](Examined& e, int64_t at) -> int {
        const int64_t size = e.file.st.st_size;
        if (at >= size)
            return 0;
        if (!e.writable)
            return EACCES;
        if (ops.truncate(e.file.fd.get(), at) != 0 || ops.fsync(e.file.fd.get()) != 0)
            return errno;
        r.removedBytes = size - at;
        return 0;
    };
    using Kind = FIFFLIB::detail::FiffTail::Kind;

    // The part after `part` (which holds data), as the set or the note names
    // it: known by the set's measurement id and its reference back to `part`.
    const auto examineAfter = [&](const Examined& part, const FIFFLIB::detail::FiffPartLinks& links,
                                  const std::string& relative) {
        const ReferredBy by{links.measurementId, part.name};
        return examine(root, relative, detail::shownBeneath(rootPath, relative), 0, {}, &by);
    };
    // Removes `part`, proven the set's own and holding no data: false with its line when that fails.
    const auto removeWithoutData = [&](const Examined& part, std::string& line) {
        const filesafe::Result<detail::PartRemoval> removal
            = detail::removeProvenPart(*part.folder, part.name, part.file.fd.get());
        if (!removal) {
            line = removal.error().message({});
            return false;
        }
        if (*removal == detail::PartRemoval::Removed)
            r.removedParts.push_back(part.path);
        return true;
    };
    // Where the note could not follow the set into a new part (its note could
    // not be written), the set's next-file references lead on from the part it
    // names to the part the set ends with: the last holding data, whose torn
    // tag is cut. A part after it holding none goes once proven the set's own,
    // and the reference to it is cut away in any case; so does a part begun
    // beside the noted one that nothing refers to yet.
    const auto settleAtTheEnd = [&](Examined part, int place) -> RecordingRepair {
        for (int parts = 1;; ++parts) {
            settleOn(part.path, place);
            if (part.tail.kind == Kind::Incomplete || part.tail.wholeBuffers == 0)
                break; // cut short while it was written: the set's last part
            const filesafe::Result<FIFFLIB::detail::FiffPartLinks> links
                = FIFFLIB::detail::readFiffPartLinks(ops, part.file.fd.get(), part.file.st.st_size);
            if (!links)
                return failed("cannot read " + part.path + ": " + links.error().message({}));
            const bool referred = links->nextName.has_value();
            std::string nextRelative;
            if (referred) {
                if (!filesafe::isSingleComponent(*links->nextName))
                    return failed("it refers to its next part as \"" + *links->nextName
                                  + "\", which is no name in its folder");
                const std::string folder = filesafe::folderPartOf(part.relative);
                nextRelative = folder.empty() ? *links->nextName : folder + "/" + *links->nextName;
            } else if (parts == 1 && !note.nextPath.empty() && beneath(note.nextPath) != part.relative) {
                nextRelative = beneath(note.nextPath);
            } else {
                break;
            }
            if (parts >= kMaxFollowedParts)
                return failed("its parts refer on past " + std::to_string(kMaxFollowedParts) + " parts");
            Examined next = examineAfter(part, *links, nextRelative);
            if (next.found == Found::Busy)
                return kept(Outcome::Busy, next.why);
            const bool holdsData = next.tail.wholeBuffers > 0;
            std::string line;
            if (!referred) {
                // Begun and never referred to: the set ends with `part` as it is.
                if (next.found == Found::Ours && !holdsData) {
                    if (!removeWithoutData(next, line))
                        return failed(std::move(line));
                    if (!r.removedParts.empty() && r.removedParts.back() == next.path)
                        r.partWithoutData = next.path;
                }
                break;
            }
            switch (next.found) {
            case Found::Ours:
            case Found::Another:
                break;
            case Found::Missing:
                return failed("it refers to its next part " + next.path + ", which is missing");
            case Found::NotAFile:
                return failed("it refers to its next part " + next.path + ", which is not a file");
            default:
                return failed("its next part " + next.path + " cannot be followed: " + next.why);
            }
            if (next.found == Found::Ours && holdsData) {
                part = std::move(next);
                place = place > 0 ? place + 1 : 0;
                provenPart = part.file.st; // in the folder of the part that refers to it
                continue;
            }
            if (holdsData)
                return failed("its next part " + next.path + " is not the recording's; nothing was changed");
            if (const int err = cut(part, part.tail.lastBufferEnd))
                return ioFailure("cannot cut it", err);
            r.partWithoutData = next.path;
            if (next.found == Found::Ours && !removeWithoutData(next, line))
                return failed(std::move(line));
            return settled(r.removedBytes > 0 ? Outcome::Cut : Outcome::Complete);
        }
        const FIFFLIB::detail::FiffTail& tail = part.tail;
        if (tail.kind == Kind::Incomplete) {
            if (const int err = cut(part, tail.incompleteAt))
                return ioFailure("cannot cut it", err);
            r.dataBuffer = tail.dataBuffer;
        }
        return settled(tail.wholeBuffers == 0 ? Outcome::NoData
                       : tail.kind == Kind::Incomplete ? Outcome::Cut
                                                       : Outcome::Complete);
    };

    Examined current = examine(root, beneath(note.filePath), note.filePath, note.inode, note.fileId);
    const bool currentHoldsData = current.found == Found::Ours && current.tail.wholeBuffers > 0;
    if (note.previousPath.empty() || currentHoldsData) {
        if (auto settledNow = notOurs(current, note.part))
            return *settledNow;
        return settleAtTheEnd(std::move(current), note.part);
    }

    // The part being begun holds no whole buffer: the set ends with the part
    // before it, cut back to its last whole buffer, which drops any reference
    // to the part without data; the part itself then goes.
    if (current.found == Found::Busy)
        return kept(Outcome::Busy, current.why);
    if (current.found == Found::Failed || current.found == Found::Refused)
        return failed(current.why);
    const std::string withoutData = current.found == Found::Ours ? note.filePath : std::string();
    Examined previous = examine(root, beneath(note.previousPath), note.previousPath, note.previousInode,
                                note.previousFileId);
    if (previous.found == Found::Missing && !note.previousOldPath.empty())
        previous = examine(root, beneath(note.previousOldPath), note.previousOldPath, note.previousInode,
                           note.previousFileId);
    if (auto settledNow = notOurs(previous, note.part > 1 ? note.part - 1 : 0))
        return *settledNow;
    const FIFFLIB::detail::FiffTail& tail = previous.tail;
    const int64_t end = tail.wholeBuffers > 0 ? tail.lastBufferEnd
                      : tail.kind == Kind::Incomplete ? tail.incompleteAt
                                                      : int64_t(previous.file.st.st_size);
    if (const int err = cut(previous, end))
        return ioFailure("cannot cut it", err);
    r.partWithoutData = withoutData;
    // Once the set no longer refers to it, the part without data goes too.
    if (!withoutData.empty()) {
        const filesafe::Result<detail::PartRemoval> removal
            = detail::removeProvenPart(*current.folder, current.name, current.file.fd.get());
        if (!removal)
            return failed(removal.error().message({}));
        if (*removal == detail::PartRemoval::Removed)
            r.removedParts.push_back(withoutData);
    }
    return settled(tail.wholeBuffers == 0 ? Outcome::NoData
                   : r.removedBytes > 0   ? Outcome::Cut
                                          : Outcome::Complete);
}

} // namespace Vantrel
