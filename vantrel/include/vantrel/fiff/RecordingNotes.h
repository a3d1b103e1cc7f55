#pragma once
// Notes of the FIFF files the recorder is writing. While a recording (or scan)
// file is open, the recorder keeps a note of it, with the file's identity, in
// the folder its user names here, holds a lock on the note, and removes the note
// once the file is closed. A note left behind, its lock gone with its writer,
// names a file whose writing was cut short (the process was killed, the power
// failed): its last tag may be incomplete, which a strict reader such as
// MNE-Python cannot load. repair() cuts that tag off and changes nothing else.
// Qt-free.

#include "vantrel/Export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vantrel {

struct RecordingNote {
    std::string notePath; // the note itself
    std::string filePath; // the FIFF file that was being written
    uint64_t device = 0;  // as noted; a disk attached again may have another one
    uint64_t inode = 0;
    std::string fileId; // the file's FIFF file id, as hex
};

struct RecordingRepair {
    enum class Outcome {
        Cut,      // the incomplete last tag was cut off
        Complete, // the file ends with a whole tag: nothing to cut
        Gone,     // no file is there, or another one (moved, replaced): not touched
        Failed,   // the file could not be examined or cut: not changed
        Busy,     // another process holds the note (its writer, still writing): not touched, the note kept
    };
    Outcome outcome = Outcome::Failed;
    std::string filePath;
    int64_t removedBytes = 0; // Cut
    bool dataBuffer = false;  // Cut: the incomplete tag was a data buffer
    std::string reason;       // Gone, Failed, Busy
};

class VANTREL_API RecordingNotes {
public:
    // Recorders started from now on keep their notes in `folder`, which must exist;
    // an empty folder (the default) keeps none.
    static void setFolder(const std::string& folder);

    // The notes in `folder` left by processes that are gone (this process's own
    // are never listed). A note whose writer still holds it is listed as busy and
    // left as it is; a note that cannot be read (or is far larger than a note) is
    // removed and described in `problems`; a folder that cannot be listed gives
    // `error`. Blocking I/O.
    struct Listing {
        std::vector<RecordingNote> notes;
        std::vector<RecordingNote> busy; // filePath empty when the note could not be read
        std::vector<std::string> problems;
        std::string error;
    };
    static Listing read(const std::string& folder);

    // Takes the note when its writer is gone (Busy otherwise) and, when the noted
    // file is still the one the note names (same inode and FIFF file id) and its
    // last tag is incomplete, truncates the file where that tag starts. Removes the
    // note, except when busy or after a failure that another try may not meet (the
    // file could not be read or cut, or changed meanwhile). Blocking I/O.
    static RecordingRepair repair(const RecordingNote& note);
};

} // namespace Vantrel
