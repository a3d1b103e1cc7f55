#pragma once
// The BIDS files of one recording: where its FIFF parts go (next free run), the
// participants row, the sidecars and the scans rows, kept to the parts on the
// disk at each part switch and completed at the end.
// The dataset root is the folder the operator chose; sub-X, ses-Y and meg are
// walked from it without following a link, held open, and every file beneath
// is read and written relative to them.

#include "filesafe/FileOps.h"
#include "vantrel/fiff/RecordingNotes.h"
#include "vantrel/fiff/RecordingTypes.h"

#include "filesafe/Error.h"
#include "filesafe/Result.h"
#include "filesafe/Root.h"
#include "filesafe/Tables.h"
#include "filesafe/Walk.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Vantrel::detail {

struct BidsChannelRow {
    std::string name;
    std::string type;  // "MEGMAG", "TRIG", "MISC"
    std::string units; // "T", "V", "A", "n/a"
    bool bad = false;
};

struct BidsEventRow {
    double onset = 0;
    int64_t sample = 0;
    int value = 0;
    std::string trialType;
};

bool isBidsLabel(const std::string& label);

class BidsRecordingFiles {
public:
    // `notify` hears of each dataset table that could not be read and was kept
    // aside before it was written anew.
    explicit BidsRecordingFiles(filesafe::Notify notify = {})
        : notify_(std::move(notify))
    {
    }

    // Picks the run, tells `noteRun` its first part's path and what the start
    // is to make for the subject (the recording notes both; a failure there
    // stops the start before it makes anything), then makes the folders
    // (through `sharedOps`, where missing) and writes the dataset's files; else
    // the error that stopped it, whose line names the component (then
    // abandonSubject takes back what it made). Nothing of the run is written yet.
    using NoteRun = std::function<filesafe::Result<void>(const std::string& fifPath,
                                                         const RecordingNote::BidsStart& made)>;
    filesafe::Result<void> start(const std::shared_ptr<filesafe::FileOps>& sharedOps,
                                 const recording::RecordingParams& params, const std::vector<BidsChannelRow>& channels,
                                 double sampleRate, double highpass, double lowpass, int64_t startUtcSecs,
                                 const NoteRun& noteRun);
    const std::string& fifPath() const { return fifPath_; }
    // The first part's name in the meg folder, before any split.
    std::string fifName() const { return base_ + "_meg.fif"; }
    // The meg folder, held open for the parts.
    const filesafe::Root& megFolder() const { return *meg_; }
    std::string splitPartPath(int index) const; // 0-based part, for a split set
    std::string splitPartName(int index) const;
    // The run's sidecars (and the subject's coordinate system where it has
    // none), written once the first part is noted and before it has its name:
    // a run of which they stand is one the repair hears of.
    filesafe::Result<void> firstPartBegins(filesafe::FileOps& ops);
    // Called when the second part begins: the first one takes its split name in
    // `megFolder` (the meg folder as the parts' writer holds it), never over
    // another file; else the rename's error.
    filesafe::Result<void> renameFirstPartForSplit(const filesafe::Root& megFolder);
    // Once part `index` has its name on the disk (and the first part its split
    // name): the scans table names the parts there are, the sidecar gives the
    // duration of those before it.
    filesafe::Result<void> partNamed(filesafe::FileOps& ops, int index, double durationSec);
    // A start that failed: the run's row and sidecars go, so the run is free again.
    // What cannot be removed, or not on the disk, is told to `notify`, and
    // makes it false: the run's note is kept for the repair.
    bool abandon(filesafe::FileOps& ops);
    // After a failed start whose run left nothing: what the start made for the
    // subject goes too (takeBackBidsStart). What cannot be taken back is told
    // to `notify` and makes it false: the run's note is kept for the repair,
    // which takes back the rest.
    bool abandonSubject(filesafe::FileOps& ops);
    // Completes the sidecars; else the error of the write, whose line names the file.
    filesafe::Result<void> finish(filesafe::FileOps& ops, double durationSec, int parts,
                                  const std::vector<BidsEventRow>& events);

private:
    // The first free run of `prefix` (its number padded to `pad` digits): base_ and fifPath_.
    filesafe::Result<void> pickRun(const std::string& prefix, int pad);
    // What the start is to make for the subject besides its folders (made_),
    // and the participants table as it stands, to which it adds the row.
    filesafe::Result<filesafe::TsvTable> planSubject(filesafe::FileOps& ops);
    filesafe::Result<void> writeMegJson(filesafe::FileOps& ops, double durationSec);
    filesafe::Result<void> writeScans(filesafe::FileOps& ops, int parts);
    std::string megShown(const std::string& name) const { return root_->pathOf(megRel_ + "/" + name); }

    filesafe::Notify notify_;
    // Held once the start has walked to them.
    std::optional<filesafe::Root> root_;
    std::optional<filesafe::Root> subject_; // sub-X[/ses-Y]
    std::optional<filesafe::Root> meg_;
    recording::RecordingParams params_;
    std::vector<BidsChannelRow> channels_;
    double sampleRate_ = 0;
    double highpass_ = 0;
    double lowpass_ = 0;
    std::string startTime_;
    std::string subjectRel_; // sub-X[/ses-Y], beneath the root
    std::string megRel_;     // sub-X[/ses-Y]/meg
    std::string base_;       // sub-X[_ses-Y]_task-T_run-N
    std::string fifPath_;
    bool split_ = false;
    std::vector<std::string> runFilesWritten_; // the run's sidecars this start wrote, or began to
    bool rowWritten_ = false;                  // the run's rows in the scans table
    RecordingNote::BidsStart made_;            // what this start makes for the subject, as noted
};

} // namespace Vantrel::detail
