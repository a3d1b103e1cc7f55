#pragma once
// Notes of the FIFF files the recorder is writing. While a recording (or scan)
// file is open, the recorder keeps a note of it, with the file's identity, in
// the folder its user names here, holds a lock on the note and on the file, and
// removes the note once the file is closed. The note exists before the file's
// first byte; while a split recording goes on in a new part, the note names the
// new part and the one before it. A note left behind, its lock gone with its
// writer, names a file whose writing was cut short (the process was killed, the
// power failed): its last tag may be incomplete, which a strict reader such as
// MNE-Python cannot load, or a new part may hold no whole buffer yet while the
// part before it already refers to it. repair() cuts off the incomplete tag, or
// the reference to a part that holds no data, so that the set ends with its last
// whole buffer; a part beside it that holds no whole buffer and is proven the
// recording's own (by its noted identity, or as the empty file of this user at
// the name the note gave before the part was created, which no one holds
// locked) is removed. It changes nothing else. Qt-free.

#include "vantrel/Export.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Vantrel {

struct RecordingNote {
    std::string notePath; // the note itself
    // The folder the operator chose for the recording, as the operator knows
    // it; every file below lies beneath it and is reached only through it, no
    // link beneath it followed. Empty in a note of an earlier version: the
    // repair then takes the folder the file's own path shows (a BIDS part's
    // dataset, else the part's folder).
    std::string root;
    // That folder as it was held while recording (its device, its file
    // system's id and its inode): a folder found at `root` that is another one
    // (the folder moved, replaced, or a link there leading elsewhere now) is
    // not repaired in. The file system is known by its id, which its disk
    // keeps when attached again under another device number; by the device
    // where either side has no id. 0 in a note of an earlier version, which
    // does not say.
    uint64_t rootDevice = 0;
    uint64_t rootFileSystem = 0;
    uint64_t rootInode = 0;
    // The files, as the operator knows them (root's path and the name beneath it).
    std::string filePath; // the FIFF file that was being written
    // The file system it was written to, as noted (its device, and its id as
    // the disk carries it; 0: not noted): a folder of another one is not where
    // the file is looked for. A disk attached again may have another device
    // number, never another id.
    uint64_t device = 0;
    uint64_t fileSystem = 0;
    uint64_t inode = 0;
    std::string fileId; // the file's FIFF file id, as hex
    // The part before it, while a split recording begins its next part; empty when none.
    std::string previousPath;
    std::string previousOldPath; // where the previous part may still be, under the name it had before
    uint64_t previousInode = 0;
    std::string previousFileId;
    // The recording's first part, by which the operator knows it, and filePath's
    // place in the set (from 1); empty and 0 in a note that does not say.
    std::string firstPath;
    int part = 0;
    // The part the recording creates next, named here before it is created (a
    // file system without unnamed files names it before its own note); empty
    // in a note that does not say.
    std::string nextPath;
    // The recording ended whole and its note was on its way out: nothing is
    // left to repair (a note whose removal did not reach the disk says so).
    bool ended = false;

    // What a BIDS recording's start makes for its subject, noted before it
    // makes any of it: the dataset (a name beneath `root`, "" for root
    // itself), the folders it makes beneath the dataset (outermost first),
    // whether the recording makes the session's scans table, and the
    // participant ("sub-X") whose row it adds, with whether it makes the
    // participants table and its sidecar; no participant where the row stood
    // already. Whatever of these the run leaves without data is taken back;
    // nothing that stood before the start is.
    struct BidsStart {
        std::string dataset;
        std::vector<std::string> folders;
        bool scansTable = false;
        std::string participant;
        bool participantsTable = false;
        bool participantsSidecar = false;
    };
    std::optional<BidsStart> bidsStart; // none: no BIDS start, or a note of an earlier version

    // A note of a filtered copy's save in progress in the folder `root`
    // (filePath its first part): by part, its name there, the hidden name it
    // was written under and its inode (none for a part of an earlier copy
    // past the new one's), the hidden name what stood at its name is set
    // aside under while the parts take their names, and the inode of what
    // stood there (0: nothing), the one file put back from that name (given
    // from the note before the renames on; a note of an earlier version does
    // not give it).
    struct CopyPart {
        std::string name;
        std::string temporary;
        uint64_t inode = 0;
        std::string setAside;
        std::optional<uint64_t> setAsideInode;
    };
    std::vector<CopyPart> copyParts; // empty: a recording's note
    bool copyRenaming = false;       // the parts had begun to take their names
};

struct RecordingRepair {
    enum class Outcome {
        Cut,           // the incomplete last tag, or a reference to a part holding no data, was cut off
        Complete,      // the file ends with a whole buffer: nothing to cut now (a repair cut short may have cut it)
        NoData,        // the file holds no whole buffer (a header at most): kept as it is after the cut
        Gone,          // no file is there, or another one (moved, replaced): not touched
        Failed,        // the file could not be examined or cut: not changed
        Busy,          // another process holds the note or the file (its writer): not touched, the note kept
        // The file's folder is not there, or is not on the disk the file was written
        // to (a disk not attached, its empty mount point in its place): not touched,
        // the note kept.
        FolderMissing,
        // A copy's save cut short: its parts all had their names, and what it
        // had set aside is gone now (filePath: the copy).
        CopyCompleted,
        // A copy's save cut short before its first part had its name: its
        // parts are gone, and what stood at their names is back (filePath: the copy's name).
        CopyPutBack,
    };
    Outcome outcome = Outcome::Failed;
    std::string filePath;     // the file repaired: where the recording now ends
    std::string firstFile;    // the recording's first part (filePath when not noted)
    int part = 0;             // filePath's place in the set, from 1; 0 when not noted
    int64_t removedBytes = 0; // Cut, NoData
    bool dataBuffer = false;  // Cut, NoData: the incomplete tag was a data buffer
    // Cut, Complete: the part after filePath, which holds no data and the set no longer refers to.
    std::string partWithoutData;
    // Parts of the recording beside the set that held no whole buffer (empty,
    // or a header alone), proven its own, and removed by the repair.
    std::vector<std::string> removedParts;
    std::string reason; // Gone, Failed, Busy, FolderMissing

    bool copy = false; // the note was a copy's save: every outcome is the save's
    // CopyPutBack: what the copy's name holds now.
    enum class CopyName {
        Back,    // what stood there before the save
        Nothing, // no file
        Other,   // something the save neither set aside nor left there
    };
    CopyName copyName = CopyName::Back;
    // CopyPutBack, CopyCompleted: hidden names where the save set aside what
    // stood at a part's name, left as they are: what stands there now is not
    // what it set aside (planted, or put there since).
    std::vector<std::string> leftAside;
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
    // file is still the one the note names (same inode and FIFF file id), is not
    // locked by a writer, and its last tag is incomplete, truncates the file where
    // that tag starts. When the noted part holds no whole buffer and the note names
    // the part before it, that one is cut back to its last whole buffer instead,
    // which drops its reference to the part without data. Where the noted part
    // holds data and refers to a next part (the set went on while the notes of
    // its later parts could not be written), the set's next-file references are
    // followed, each to a bare name in the part's folder whose file carries the
    // set's measurement id and names the part before it, to the part the set
    // ends with, which is repaired as the noted one would be; a part at the end
    // that holds no data is dropped as above, and so is one the note names as
    // begun next that nothing refers to yet. A file is taken for gone or
    // replaced only in a folder on the file system the note names (by its id,
    // which a disk attached again under another device number keeps; by the
    // device number where either side has none): a folder of another one is the
    // empty mount point of a disk not attached, or not the folder recorded
    // into. Removes the note, except when busy, when the file's folder or disk
    // is missing, or after a failure that another try may not meet (the file could
    // not be read or cut, or changed meanwhile). A repair cut short (a kill, a power
    // cut) is completed by the next: the file then ends with a whole buffer and
    // the outcome is Complete. Every file and folder is reached through the
    // note's root, opened once: a folder beneath it that became a link, or a
    // link, FIFO or device at a name the repair reads or changes, is refused
    // (Failed, the note kept), and nothing is followed. A root that is not the
    // folder held while recording is not repaired in (FolderMissing, the note
    // kept); that folder is known by its file system's id and its inode, so
    // that the same disk attached again is repaired in. A BIDS run's side
    // files are settled only beneath a folder proven the recording's: the
    // noted root, or, for a note that does not name it, the meg folder holding
    // the part found to be the recording's; else they are left as they are
    // (Failed, the note kept). A BIDS run's first part that holds no sample is
    // removed (Gone): no reader loads it. Once nothing of a BIDS run stands,
    // what its start made (bidsStart) and holds nothing else is taken back,
    // beneath a root proven the one held while recording; a folder its start
    // made that is missing there is no disk not attached but one never made or
    // taken back already. A copy's save is completed or put back in the folder
    // its note names; from a part's set-aside name only the file noted as set
    // aside there is put back or removed (for a note of an earlier version,
    // which does not note it: a regular file of this user with no other name),
    // anything else there is left as it is and named in leftAside. Blocking I/O.
    static RecordingRepair repair(const RecordingNote& note);
};

} // namespace Vantrel
