#include "vantrel/fiff/RecordingNotes.h"

#include "fiff/BidsRunRepair.h"
#include "fiff/FiffTail.h"
#include "fiff/RecordingFileOps.h"
#include "fiff/RecordingNoteFile.h"
#include "fiff/RecordingNoteRepair.h"
#include "fiff/RecordingPartRemoval.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel {

namespace fs = std::filesystem;
using Outcome = RecordingRepair::Outcome;

namespace {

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

// A folder opened through the operations, closed with them; `err` says why
// it could not be opened.
struct NoteFolder {
    NoteFolder(detail::RecordingFileOps& ops, const std::string& path)
        : ops(ops)
        , fd(ops.openFolder(path))
        , err(fd < 0 ? errno : 0)
    {
    }
    ~NoteFolder()
    {
        if (fd >= 0)
            ops.close(fd);
    }
    NoteFolder(const NoteFolder&) = delete;
    NoteFolder& operator=(const NoteFolder&) = delete;

    // Removes `name` from the folder; on the disk too with `durably`: 0, or
    // the error number of the step that failed.
    int remove(const std::string& name, bool durably) const
    {
        if (ops.unlink(fd, name) != 0 || (durably && ops.fsync(fd) != 0))
            return errno;
        return 0;
    }

    detail::RecordingFileOps& ops;
    const int fd;
    const int err;
};

// A note left by a cut-short note write, unless it is this process's own: gone
// once no writer holds it.
void removeLeftTemporary(const NoteFolder& folder, const std::string& name, const std::string& path)
{
    detail::RegularFile f = detail::openRegularFile(*filesafe::systemFileOps(), path, O_RDWR);
    if (f.status == detail::RegularFile::Status::NotRegular
        || (f.status == detail::RegularFile::Status::Open && detail::lockNote(f.fd.get()) == 0))
        folder.remove(name, false);
}

// Sorts the note `name` at `path` into `out`: left behind, busy, or a problem.
void listNote(const NoteFolder& folder, const std::string& name, const std::string& path,
              RecordingNotes::Listing& out)
{
    using Status = detail::RegularFile::Status;
    RecordingNote note;
    note.notePath = path;
    const auto problem = [&](const std::string& why, bool removing) {
        const bool removed = removing && folder.remove(name, false) == 0;
        out.problems.push_back("The note " + path + " " + why + (removed ? " and was removed" : ""));
    };
    detail::RegularFile f = detail::openRegularFile(*filesafe::systemFileOps(), path, O_RDWR);
    switch (f.status) {
    case Status::Missing:
        return; // its writer removed it meanwhile
    case Status::NotRegular:
        return problem("is not a file", true);
    case Status::Failed:
        // Perhaps another user's: not ours to remove.
        return problem(std::string("cannot be opened: ") + std::strerror(f.err), false);
    case Status::Open:
        break;
    }
    std::string text, why;
    if (const int err = detail::lockNote(f.fd.get())) {
        if (!heldByAnother(err))
            return problem(std::string("cannot be locked: ") + std::strerror(err), false);
        // Its writer is still at work; the file it names is only for the log.
        if (detail::readNote(f.fd.get(), f.st, text, why))
            detail::parseNote(text, note);
        out.busy.push_back(std::move(note));
        return;
    }
    if (!detail::pathNamesOpenFile(path, f.fd.get())) {
        // Replaced by its writer, which holds the new one, or removed by it.
        if (::access(path.c_str(), F_OK) == 0)
            out.busy.push_back(std::move(note));
        return;
    }
    if (!detail::readNote(f.fd.get(), f.st, text, why))
        return problem(why, true);
    if (!detail::parseNote(text, note))
        return problem("cannot be read", true);
    // Its recording ended whole; only the note's removal did not reach the disk.
    if (note.ended) {
        if (const int err = folder.remove(name, true))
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
    return detail::readRecordingNotes(folder, *detail::systemRecordingFileOps());
}

RecordingRepair RecordingNotes::repair(const RecordingNote& note)
{
    return detail::repairRecording(note, *detail::systemRecordingFileOps());
}

RecordingNotes::Listing detail::readRecordingNotes(const std::string& folder, RecordingFileOps& ops)
{
    RecordingNotes::Listing out;
    const NoteFolder held(ops, folder);
    if (held.fd < 0) {
        out.error = "Cannot list " + folder + ": " + std::strerror(held.err);
        return out;
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        out.error = "Cannot list " + folder + ": " + ec.message();
        return out;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string path = detail::notePathIn(folder, name);
        if (const auto temp = name.find(detail::kNoteTempInfix); temp != std::string::npos) {
            if (!detail::isOwnRecordingNote(detail::notePathIn(folder, name.substr(0, temp) + detail::kNoteSuffix)))
                removeLeftTemporary(held, name, path);
            continue;
        }
        if (endsWith(name, detail::kNoteSuffix) && !detail::isOwnRecordingNote(path))
            listNote(held, name, path, out);
    }
    if (ec)
        out.error = "Cannot list " + folder + ": " + ec.message();
    const auto byNote = [](const RecordingNote& a, const RecordingNote& b) { return a.notePath < b.notePath; };
    std::sort(out.notes.begin(), out.notes.end(), byNote);
    std::sort(out.busy.begin(), out.busy.end(), byNote);
    return out;
}

namespace {

// One file a note names, as the repair finds it.
struct Examined {
    enum class Found { Ours, Missing, NotAFile, Another, Busy, Failed, Unfollowable };
    Found found = Found::Failed;
    std::string path;
    detail::RegularFile file;
    bool writable = false;
    FIFFLIB::detail::FiffTail tail;
    std::string why; // Failed, Unfollowable
};

// The lock the file's writer holds while it writes: taken (0), the writer is
// gone; else the error number.
int lockFile(int fd, bool writable)
{
    struct flock lock {};
    lock.l_type = writable ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

// Its inode and FIFF file id name the file; the device number does not, as it
// changes when the disk or share is attached again. A file whose file id a kill
// or a power cut left torn is known by its inode and the bytes of the id that
// landed (the rest are zeros or missing).
Examined examine(const std::string& path, uint64_t inode, const std::string& fileId)
{
    using Status = detail::RegularFile::Status;
    using Found = Examined::Found;
    Examined e;
    e.path = path;
    e.file = detail::openRegularFile(*filesafe::systemFileOps(), path, O_RDWR);
    e.writable = true;
    if (e.file.status == Status::Failed && (e.file.err == EACCES || e.file.err == EROFS)) {
        e.file = detail::openRegularFile(*filesafe::systemFileOps(), path, O_RDONLY); // perhaps nothing to cut
        e.writable = false;
    }
    switch (e.file.status) {
    case Status::Missing:
        e.found = Found::Missing;
        return e;
    case Status::NotRegular:
        e.found = Found::NotAFile;
        return e;
    case Status::Failed:
        e.why = std::string("cannot open it: ") + std::strerror(e.file.err);
        return e;
    case Status::Open:
        break;
    }
    const int fd = e.file.fd.get();
    if (uint64_t(e.file.st.st_ino) != inode) {
        e.found = Found::Another;
        return e;
    }
    if (const int err = lockFile(fd, e.writable); err && !detail::noFileLocks(err)) {
        e.found = heldByAnother(err) ? Found::Busy : Found::Failed;
        e.why = heldByAnother(err) ? "another process is still writing it"
                                   : std::string("cannot lock it: ") + std::strerror(err);
        return e;
    }
    if (::fstat(fd, &e.file.st) != 0) {
        const int err = errno;
        e.why = std::string("cannot examine it: ") + std::strerror(err);
        return e;
    }
    if (!FIFFLIB::detail::startsWithFileId(fd, e.file.st.st_size, fileId)) {
        e.found = Found::Another;
        return e;
    }
    std::string error;
    if (!FIFFLIB::detail::scanFiffTail(fd, e.file.st.st_size, e.tail, error)) {
        e.why = "cannot read it: " + error;
        return e;
    }
    if (e.tail.kind == FIFFLIB::detail::FiffTail::Kind::Unfollowable) {
        e.found = Found::Unfollowable;
        e.why = e.tail.problem;
        return e;
    }
    e.found = Found::Ours;
    return e;
}

// Why the folder of `filePath` is not the one the note knows, when it is not: it
// is missing (a disk or share not attached, above it), or it lies on another
// file system than the one noted (`device`, 0: not noted), as the empty mount
// point of a disk not attached does. Either may be back at a later start.
std::optional<std::string> folderAway(const std::string& filePath, uint64_t device)
{
    const std::string folder = folderOf(filePath);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        const int err = errno;
        return err == ENOENT || err == ENOTDIR ? std::optional("its folder " + folder + " is missing")
                                               : std::nullopt;
    }
    if (device != 0 && uint64_t(st.st_dev) != device)
        return "its folder " + folder + " is not on the disk it was written to (that disk is not attached)";
    return std::nullopt;
}

} // namespace

RecordingRepair detail::repairRecording(const RecordingNote& note, RecordingFileOps& ops)
{
    using Status = detail::RegularFile::Status;
    using Found = Examined::Found;
    RecordingRepair r;
    // Whichever part it settles on, the recording is known by its first.
    const auto settleOn = [&](const std::string& path, int part) {
        r.filePath = path;
        r.part = part;
        r.firstFile = part == 1 || note.firstPath.empty() ? path : note.firstPath;
    };
    settleOn(note.filePath, note.part);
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
    const NoteFolder noteFolder(ops, folderOf(note.notePath));
    if (noteFolder.fd < 0)
        return ioFailure("cannot open the folder of its note", noteFolder.err);
    // The part the note named before it was created, should it be there still
    // empty: no part of the set, and nothing else would remove it.
    const auto removeUnwrittenNext = [&]() -> std::optional<std::string> {
        if (note.nextPath.empty())
            return std::nullopt;
        std::string error;
        switch (detail::removeUnwrittenPartAt(ops, note.nextPath, error)) {
        case detail::PartRemoval::Removed:
            r.removedParts.push_back(note.nextPath);
            return std::nullopt;
        case detail::PartRemoval::Kept:
            return std::nullopt;
        case detail::PartRemoval::Failed:
            break;
        }
        return error;
    };
    const auto settled = [&](Outcome outcome, std::string reason = {}) {
        r.outcome = outcome;
        r.reason = std::move(reason);
        if (std::optional<std::string> error = removeUnwrittenNext())
            return failed(std::move(*error));
        if (std::string sideFiles = detail::settleBidsRunSideFiles(r, ops); !sideFiles.empty())
            return failed(std::move(sideFiles));
        // Settled once its note is gone on the disk: until then a power cut brings it back.
        const std::string noteName = fs::path(note.notePath).filename().string();
        if (ops.unlink(noteFolder.fd, noteName) != 0) {
            const int err = errno;
            return ioFailure("cannot remove its note", err);
        }
        if (ops.fsync(noteFolder.fd) != 0) {
            const int err = errno;
            return ioFailure("cannot remove its note on the disk", err);
        }
        return r;
    };

    // The note is taken only from a writer that is gone, and held until it is removed.
    detail::RegularFile noteFile = detail::openRegularFile(*filesafe::systemFileOps(), note.notePath, O_RDWR);
    if (noteFile.status == Status::Missing)
        return kept(Outcome::Busy, "another process has taken its note");
    if (noteFile.status == Status::NotRegular)
        return failed("its note is not a file");
    if (noteFile.status == Status::Failed)
        return ioFailure("cannot open its note", noteFile.err);
    if (const int err = detail::lockNote(noteFile.fd.get())) {
        return heldByAnother(err) ? kept(Outcome::Busy, "another process is still writing it")
                                  : ioFailure("cannot lock its note", err);
    }
    if (!detail::pathNamesOpenFile(note.notePath, noteFile.fd.get()))
        return kept(Outcome::Busy, "its note was replaced by its writer");
    // A disk or share not attached now may be attached at a later start.
    if (std::optional<std::string> missing = folderAway(note.filePath, 0))
        return kept(Outcome::FolderMissing, std::move(*missing));

    // Noted before its first part was created: whatever stands at the name is
    // known only as the empty part the recording may have begun.
    if (note.inode == 0 && note.fileId.empty() && note.nextPath == note.filePath)
        return settled(Outcome::Gone, "it was cut short before its first part was created");

    // The file is taken for gone or replaced only where the noted disk is.
    const auto goneFrom = [&](const Examined& e, const char* what) {
        if (std::optional<std::string> away = folderAway(e.path, note.device))
            return kept(Outcome::FolderMissing, std::move(*away));
        return settled(Outcome::Gone, what);
    };
    // How a file found settles the note, unless it is the writer's own.
    const auto notOurs = [&](const Examined& e, int part) -> std::optional<RecordingRepair> {
        settleOn(e.path, part);
        switch (e.found) {
        case Found::Ours:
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

    Examined current = examine(note.filePath, note.inode, note.fileId);
    const bool currentHoldsData = current.found == Found::Ours && current.tail.wholeBuffers > 0;
    if (note.previousPath.empty() || currentHoldsData) {
        if (auto settledNow = notOurs(current, note.part))
            return *settledNow;
        const FIFFLIB::detail::FiffTail& tail = current.tail;
        if (tail.kind == Kind::Incomplete) {
            if (const int err = cut(current, tail.incompleteAt))
                return ioFailure("cannot cut it", err);
            r.dataBuffer = tail.dataBuffer;
        }
        return settled(tail.wholeBuffers == 0 ? Outcome::NoData
                       : tail.kind == Kind::Incomplete ? Outcome::Cut
                                                       : Outcome::Complete);
    }

    // The part being begun holds no whole buffer: the set ends with the part
    // before it, cut back to its last whole buffer, which drops any reference
    // to the part without data; the part itself then goes.
    if (current.found == Found::Busy)
        return kept(Outcome::Busy, current.why);
    if (current.found == Found::Failed)
        return failed(current.why);
    const std::string withoutData = current.found == Found::Ours ? note.filePath : std::string();
    Examined previous = examine(note.previousPath, note.previousInode, note.previousFileId);
    if (previous.found == Found::Missing && !note.previousOldPath.empty())
        previous = examine(note.previousOldPath, note.previousInode, note.previousFileId);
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
        const int folder = ops.openFolder(folderOf(withoutData));
        if (folder < 0) {
            const int err = errno;
            return ioFailure("cannot open the folder of " + withoutData, err);
        }
        std::string error;
        const detail::PartRemoval removal = detail::removeProvenPart(
            ops, folder, fs::path(withoutData).filename().string(), current.file.fd.get(), error);
        ops.close(folder);
        if (removal == detail::PartRemoval::Failed)
            return failed(std::move(error));
        if (removal == detail::PartRemoval::Removed)
            r.removedParts.push_back(withoutData);
    }
    return settled(tail.wholeBuffers == 0 ? Outcome::NoData
                   : r.removedBytes > 0   ? Outcome::Cut
                                          : Outcome::Complete);
}

} // namespace Vantrel
