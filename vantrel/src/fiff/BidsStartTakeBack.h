#pragma once
// What a BIDS start made for its subject (RecordingNote::BidsStart), taken
// back once its run left nothing on the disk: by a start that failed, and by
// the repair of a start cut short. Qt-free.

#include "filesafe/FileOps.h"
#include "vantrel/fiff/RecordingNotes.h"

#include "filesafe/Result.h"
#include "filesafe/Root.h"
#include "filesafe/Tables.h"

namespace Vantrel::detail {

// The dataset's table of participants and its sidecar.
inline constexpr const char* kParticipantsTable = "participants.tsv";
inline constexpr const char* kParticipantsSidecar = "participants.json";

// Takes back what `made` names beneath the dataset held as `dataset`, through
// `ops`, each removal on the disk before the next step: the folders deepest
// first, each only while it is empty (one that holds anything stays, and so
// do those above it); then the participant's row, only once the subject's
// folder no longer stands (while it does, a recording of it may be in it);
// then the participants table with the sidecar the start made, where the
// start made the table and no row is left. Taking back again what is already
// gone does nothing. A planted table is kept aside, `notify` told. Fails
// with the operator's line of the first step that could not be taken.
filesafe::Result<void> takeBackBidsStart(filesafe::FileOps& ops, const filesafe::Root& dataset,
                                         const RecordingNote::BidsStart& made, const filesafe::Notify& notify);

} // namespace Vantrel::detail
