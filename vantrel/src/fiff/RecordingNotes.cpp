#include "vantrel/fiff/RecordingNotes.h"

#include "fiff/FiffTail.h"
#include "fiff/RecordingNoteFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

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

// A note left by a cut-short note write, unless it is this process's own: gone
// once no writer holds it.
void removeLeftTemporary(const std::string& path)
{
    detail::RegularFile f = detail::openRegularFile(path, O_RDWR);
    if (f.status == detail::RegularFile::Status::NotRegular
        || (f.status == detail::RegularFile::Status::Open && detail::lockNote(f.fd.get())))
        ::unlink(path.c_str());
}

// Sorts the note at `path` into `out`: left behind, busy, or a problem.
void listNote(const std::string& path, RecordingNotes::Listing& out)
{
    using Status = detail::RegularFile::Status;
    RecordingNote note;
    note.notePath = path;
    const auto problem = [&](const std::string& why, bool removed) {
        if (removed)
            ::unlink(path.c_str());
        out.problems.push_back("The note " + path + " " + why + (removed ? " and was removed" : ""));
    };
    detail::RegularFile f = detail::openRegularFile(path, O_RDWR);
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
    if (!detail::lockNote(f.fd.get())) {
        const int err = errno;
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
    out.notes.push_back(std::move(note));
}

} // namespace

void RecordingNotes::setFolder(const std::string& folder)
{
    detail::setRecordingNoteFolder(folder);
}

RecordingNotes::Listing RecordingNotes::read(const std::string& folder)
{
    Listing out;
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
                removeLeftTemporary(path);
            continue;
        }
        if (endsWith(name, detail::kNoteSuffix) && !detail::isOwnRecordingNote(path))
            listNote(path, out);
    }
    if (ec)
        out.error = "Cannot list " + folder + ": " + ec.message();
    const auto byNote = [](const RecordingNote& a, const RecordingNote& b) { return a.notePath < b.notePath; };
    std::sort(out.notes.begin(), out.notes.end(), byNote);
    std::sort(out.busy.begin(), out.busy.end(), byNote);
    return out;
}

RecordingRepair RecordingNotes::repair(const RecordingNote& note)
{
    using Status = detail::RegularFile::Status;
    RecordingRepair r;
    r.filePath = note.filePath;
    const auto failed = [&](std::string reason) {
        r.outcome = Outcome::Failed;
        r.reason = std::move(reason);
        return r; // the note stays: the next try may succeed
    };
    const auto ioFailure = [&](const std::string& what, int err) { return failed(what + ": " + std::strerror(err)); };
    const auto busy = [&](std::string reason) {
        r.outcome = Outcome::Busy;
        r.reason = std::move(reason);
        return r;
    };
    const auto settled = [&](Outcome outcome, std::string reason = {}) {
        r.outcome = outcome;
        r.reason = std::move(reason);
        ::unlink(note.notePath.c_str());
        return r;
    };

    // The note is taken only from a writer that is gone, and held until it is removed.
    detail::RegularFile noteFile = detail::openRegularFile(note.notePath, O_RDWR);
    if (noteFile.status == Status::Missing)
        return busy("another process has taken its note");
    if (noteFile.status == Status::NotRegular)
        return failed("its note is not a file");
    if (noteFile.status == Status::Failed)
        return ioFailure("cannot open its note", noteFile.err);
    if (!detail::lockNote(noteFile.fd.get())) {
        const int err = errno;
        return heldByAnother(err) ? busy("another process is still writing it") : ioFailure("cannot lock its note", err);
    }
    if (!detail::pathNamesOpenFile(note.notePath, noteFile.fd.get()))
        return busy("its note was replaced by its writer");

    detail::RegularFile in = detail::openRegularFile(note.filePath, O_RDONLY);
    switch (in.status) {
    case Status::Missing:
        return settled(Outcome::Gone, "no file is there");
    case Status::NotRegular:
        return settled(Outcome::Gone, "something other than a file is there now");
    case Status::Failed:
        return ioFailure("cannot open it", in.err);
    case Status::Open:
        break;
    }
    // Its inode and FIFF file id name the file; the device number does not, as it
    // changes when the disk or share is attached again.
    const struct stat& st = in.st;
    if (uint64_t(st.st_ino) != note.inode || FIFFLIB::detail::readFiffFileId(in.fd.get()) != note.fileId)
        return settled(Outcome::Gone, "another file is there now");

    FIFFLIB::detail::FiffTail tail;
    std::string error;
    if (!FIFFLIB::detail::scanFiffTail(in.fd.get(), st.st_size, tail, error))
        return failed("cannot read it: " + error);
    switch (tail.kind) {
    case FIFFLIB::detail::FiffTail::Kind::WholeTags:
        return settled(Outcome::Complete);
    case FIFFLIB::detail::FiffTail::Kind::Unfollowable:
        return settled(Outcome::Failed, tail.problem);
    case FIFFLIB::detail::FiffTail::Kind::Incomplete:
        break;
    }

    detail::RegularFile out = detail::openRegularFile(note.filePath, O_WRONLY);
    if (out.status == Status::Failed)
        return ioFailure("cannot open it for writing", out.err);
    const struct stat& now = out.st;
    if (out.status != Status::Open || now.st_dev != st.st_dev || now.st_ino != st.st_ino
        || now.st_size != st.st_size)
        return failed("it changed while it was examined");
    if (::ftruncate(out.fd.get(), tail.incompleteAt) != 0)
        return ioFailure("cannot cut it", errno);
    if (::fsync(out.fd.get()) != 0 || !out.fd.close())
        return ioFailure("cannot write it to the disk", errno);
    r.removedBytes = int64_t(st.st_size) - tail.incompleteAt;
    r.dataBuffer = tail.dataBuffer;
    return settled(Outcome::Cut);
}

} // namespace Vantrel
