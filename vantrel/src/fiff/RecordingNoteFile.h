#pragma once
// One recorder's note of the FIFF file it is writing (see RecordingNotes.h): its
// JSON form, where notes are kept, which notes this process keeps itself, and
// the lock a note's writer holds on it for as long as the noted file is open.

#include "filesafe/FileOps.h"
#include "vantrel/fiff/RecordingNotes.h"

#include "filesafe/Root.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace Vantrel::detail {

constexpr const char* kNoteSuffix = ".json";
constexpr const char* kNoteTempInfix = ".json.tmp-";
// A note is a few hundred bytes; anything much larger is not one.
constexpr int64_t kMaxNoteBytes = 64 * 1024;

// The folder recorders started now keep their notes in; empty: none.
std::string recordingNoteFolder();
void setRecordingNoteFolder(const std::string& folder);
// A note this process wrote and has not removed yet.
bool isOwnRecordingNote(const std::string& notePath);
// The path of the note `name` in `folder`, spelt the same way by writer and reader.
std::string notePathIn(const std::string& folder, const std::string& name);

// How the operator knows `relative` beneath the chosen folder `root`.
std::string shownBeneath(const std::string& root, const std::string& relative);
// `path` as a name beneath `root`, both as the operator knows them; nothing
// when it is not beneath it.
std::optional<std::string> nameBeneath(const std::string& root, const std::string& path);

// A note that knows its chosen folder names every file relative to it.
std::string noteText(const RecordingNote& note);
bool parseNote(const std::string& text, RecordingNote& note);

// At most kMaxNoteBytes of the note open at `fd`, read through `ops`; false with `problem`.
bool readNote(filesafe::FileOps& ops, int fd, const struct stat& st, std::string& text, std::string& problem);

// Written once the file exists, before its first byte, replaced when the
// recording goes on in another file part, removed when the file is closed. The
// note is locked from before it has a name until it is removed, so that no
// other process takes the file for one whose writer is gone. Every change goes
// through `ops`.
class RecordingNoteKeeper {
public:
    // An empty folder keeps nothing. `chosenFolder`, the folder the operator
    // chose and the recording holds, is noted with the root by its device,
    // its file system's id and its inode, so that the repair knows it again.
    RecordingNoteKeeper(const std::string& folder, std::shared_ptr<filesafe::FileOps> ops,
                        filesafe::SharedRoot chosenFolder = {});
    ~RecordingNoteKeeper();
    RecordingNoteKeeper(const RecordingNoteKeeper&) = delete;
    RecordingNoteKeeper& operator=(const RecordingNoteKeeper&) = delete;

    // Notes the file (and the part before it) as `note` names it, replacing the
    // note of an earlier part, with the recording's first part and the file's
    // place after it, as the keeper has seen them. A failure carries the
    // step's error number (ENOSPC: the disk is full) and its line.
    filesafe::Result<void> note(RecordingNote note);
    // Once the file is whole: the note goes, marked first as ended (see
    // RecordingNote::ended); a failure when it may still be there.
    filesafe::Result<void> remove();
    // Lets the note go as it is: what it names may not be whole, and the next
    // start repairs it.
    void leave();
    // Whether a note of the recording stands (the last written, or the one
    // before it where the last could not be written).
    bool holdsNote() const { return lockedNote_.valid(); }

private:
    filesafe::Result<void> writeLockedNote(const std::string& text);
    filesafe::Result<void> unlinkNote();

    std::shared_ptr<filesafe::FileOps> ops_;
    filesafe::SharedRoot chosenFolder_;
    std::string folder_;
    std::string noteName_;
    std::string notePath_;
    std::optional<filesafe::Root> notes_; // the notes folder, held once the first note is written
    filesafe::OwnedFd lockedNote_; // the note under notePath_, holding its lock
    unsigned replacements_ = 0;
    std::string firstPath_; // the recording's first part, under its name now
    std::string lastPath_;  // the part noted last
    int part_ = 1;          // its place in the set
    RecordingNote lastNote_; // as written last
    std::optional<RecordingNote::BidsStart> bidsStart_; // as the start noted it
};

} // namespace Vantrel::detail
