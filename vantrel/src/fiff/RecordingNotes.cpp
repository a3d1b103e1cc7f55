#include "vantrel/fiff/RecordingNotes.h"

#include "fiff/AtomicFile.h"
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

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool close()
    {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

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
        std::error_code removeError; // a note that stays is listed again next time
        if (const auto temp = name.find(detail::kNoteTempInfix); temp != std::string::npos) {
            // Left by a note write that was cut short, unless it is this process's own.
            if (!detail::isOwnRecordingNote(detail::notePathIn(folder, name.substr(0, temp) + detail::kNoteSuffix)))
                fs::remove(path, removeError);
            continue;
        }
        if (!endsWith(name, detail::kNoteSuffix) || detail::isOwnRecordingNote(path))
            continue;
        std::string text;
        RecordingNote note;
        note.notePath = path;
        if (detail::readFile(path, text) && detail::parseNote(text, note)) {
            out.notes.push_back(std::move(note));
        } else {
            fs::remove(path, removeError);
            out.problems.push_back("The note " + path + " cannot be read and was removed");
        }
    }
    if (ec)
        out.error = "Cannot list " + folder + ": " + ec.message();
    std::sort(out.notes.begin(), out.notes.end(),
              [](const RecordingNote& a, const RecordingNote& b) { return a.notePath < b.notePath; });
    return out;
}

RecordingRepair RecordingNotes::repair(const RecordingNote& note)
{
    RecordingRepair r;
    r.filePath = note.filePath;
    const auto ioFailure = [&](const std::string& what) {
        r.outcome = Outcome::Failed;
        r.reason = what + ": " + std::strerror(errno);
        return r; // the note stays: the next try may succeed
    };
    const auto settled = [&](Outcome outcome, std::string reason = {}) {
        r.outcome = outcome;
        r.reason = std::move(reason);
        ::unlink(note.notePath.c_str());
        return r;
    };

    Fd in(::open(note.filePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return settled(Outcome::Gone, "no file is there");
        return ioFailure("cannot open it");
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return ioFailure("cannot examine it");
    if (!S_ISREG(st.st_mode) || uint64_t(st.st_dev) != note.device || uint64_t(st.st_ino) != note.inode
        || FIFFLIB::detail::readFiffFileId(in.get()) != note.fileId)
        return settled(Outcome::Gone, "another file is there now");

    FIFFLIB::detail::FiffTail tail;
    std::string error;
    if (!FIFFLIB::detail::scanFiffTail(in.get(), st.st_size, tail, error)) {
        r.outcome = Outcome::Failed;
        r.reason = "cannot read it: " + error;
        return r;
    }
    switch (tail.kind) {
    case FIFFLIB::detail::FiffTail::Kind::WholeTags:
        return settled(Outcome::Complete);
    case FIFFLIB::detail::FiffTail::Kind::Unfollowable:
        return settled(Outcome::Failed, tail.problem);
    case FIFFLIB::detail::FiffTail::Kind::Incomplete:
        break;
    }

    Fd out(::open(note.filePath.c_str(), O_WRONLY | O_CLOEXEC));
    if (out.get() < 0)
        return ioFailure("cannot open it for writing");
    struct stat now {};
    if (::fstat(out.get(), &now) != 0)
        return ioFailure("cannot examine it");
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino || now.st_size != st.st_size) {
        r.outcome = Outcome::Failed;
        r.reason = "it changed while it was examined";
        return r;
    }
    if (::ftruncate(out.get(), tail.incompleteAt) != 0)
        return ioFailure("cannot cut it");
    if (::fsync(out.get()) != 0 || !out.close())
        return ioFailure("cannot write it to the disk");
    r.removedBytes = int64_t(st.st_size) - tail.incompleteAt;
    r.dataBuffer = tail.dataBuffer;
    return settled(Outcome::Cut);
}

} // namespace Vantrel
