#pragma once
// After a filtered copy's save was cut short (a kill, a power cut): its note
// says which parts it had written under hidden names and what it had set
// aside of an earlier copy at their names. The repair completes the save
// where its first part had its name (every later part had one before), else
// puts the earlier copy back, so that no hidden file of the save is left.

#include "filesafe/FileOps.h"

#include "vantrel/fiff/RecordingNotes.h"

#include "filesafe/Root.h"

#include <string>

namespace Vantrel::detail {

// Settles the copy `note` in its folder `root` through `ops`, the folder
// synced after: CopyCompleted or CopyPutBack in `repair`; false with
// repair.reason when a step failed (the note is then kept for the next start).
bool settleCopyNote(const RecordingNote& note, const filesafe::Root& root, filesafe::FileOps& ops,
                    RecordingRepair& repair);

} // namespace Vantrel::detail
