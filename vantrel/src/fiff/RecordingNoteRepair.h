#pragma once
// The listing of notes left behind and the repair of the files they name
// (RecordingNotes.h), with every change they make on the disk (a note removed,
// a file cut) going through `ops`: the system's for RecordingNotes, in tests one
// that stops at a chosen operation as a kill or a power cut would.

#include "filesafe/FileOps.h"
#include "vantrel/Export.h"
#include "vantrel/fiff/RecordingNotes.h"

#include <string>

namespace Vantrel::detail {

VANTREL_API RecordingNotes::Listing readRecordingNotes(const std::string& folder, filesafe::FileOps& ops);
VANTREL_API RecordingRepair repairRecording(const RecordingNote& note, filesafe::FileOps& ops);

} // namespace Vantrel::detail
