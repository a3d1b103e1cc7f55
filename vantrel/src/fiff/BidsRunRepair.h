#pragma once
// After a recording was cut short: the side files of its BIDS run are made to
// say what the repair left on the disk. Qt-free.

#include "filesafe/FileOps.h"

#include "vantrel/fiff/RecordingNotes.h"

#include "filesafe/Root.h"

#include <optional>
#include <string>

#include <sys/stat.h>

namespace Vantrel::detail {

// What shows that a folder beneath the root is the recording's, so that its
// side files may be changed there.
struct RecordingFolderProof {
    // The root is the folder held while recording (its noted device and inode).
    bool rootProven = false;
    // Else: the status of the part the repair found to be the recording's (by
    // its inode and file id), which the meg folder must hold under its name.
    std::optional<struct stat> part;
    std::string notePath; // for the operator, should neither show it
};

// When `repair` settled on a part of a BIDS run (a meg folder's
// sub-X[_ses-Y]_task-T_run-N[_split-NN]_meg.fif): the scans table's rows of the
// run name exactly the parts of the set that stand (a part without data left
// beside it is no part of it), keeping their acquisition time, and the sidecar's
// RecordingDuration is that of the samples they hold. When the part the note
// names is gone but parts of the run stand under other names, the side files
// name those. When no part of the run stands at all, its rows and sidecars go,
// and the subject's coordinate system the recorder wrote, once no run of the
// folder stands; a first part that holds no sample (no byte, or its header
// alone: no reader loads it), proven the recording's, goes too, and `repair`
// then says Gone with the reason (a part beside the set that holds no whole
// buffer is the repair's to remove, before this). Once nothing of the run
// stands, what its start made (`start`, as noted) is taken back
// (takeBackBidsStart), with the temporaries of the dataset's own files, also
// where the start's folders are gone already; only beneath the root held
// while recording. Anything else is left as it is.
// Every folder and file is reached beneath `root`, the folder the operator
// chose (`relativeFile` is repair.filePath beneath it), through `ops`, and
// nothing is followed: a link, FIFO or device where a folder or a side file the
// repair would rewrite belongs stops it, named. The subject's folder and its
// meg folder are walked once, the second from the first as held. Nothing is
// changed unless `proof` shows the meg folder is the recording's.
// Empty, or a line for the operator naming what could not be settled.
std::string settleBidsRunSideFiles(RecordingRepair& repair, filesafe::FileOps& ops, const filesafe::Root& root,
                                   const std::string& relativeFile, const RecordingFolderProof& proof,
                                   const std::optional<RecordingNote::BidsStart>& start);

} // namespace Vantrel::detail
