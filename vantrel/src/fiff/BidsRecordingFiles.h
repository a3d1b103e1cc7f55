#pragma once
// The BIDS files of one recording: where its FIFF parts go (next free run), the
// participants row, the sidecars and the scans rows, kept to the parts on the
// disk at each part switch and completed at the end.
// The dataset root is the folder the operator chose; sub-X, ses-Y and meg are
// walked from it without following a link, held open, and every file beneath
// is read and written relative to them.

#include "filesafe/FileOps.h"
#include "vantrel/fiff/RecordingTypes.h"

#include "filesafe/Error.h"
#include "filesafe/Result.h"
#include "filesafe/Root.h"
#include "filesafe/Tables.h"
#include "filesafe/Walk.h"

#include <functional>
#include <memory>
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

    // Opens the folders (made through `sharedOps` where missing), picks the run,
    // tells `noteRun` its first part's path (the recording notes it) and writes
    // the dataset's files; else the error that stopped it, whose line names the
    // component (then abandonSubject takes back what it added). Nothing of
    // the run is written yet.
    filesafe::Result<void> start(const std::shared_ptr<filesafe::FileOps>& sharedOps,
                                 const recording::RecordingParams& params, const std::vector<BidsChannelRow>& channels,
                                 double sampleRate, double highpass, double lowpass, int64_t startUtcSecs,
                                 const std::function<void(const std::string&)>& noteRun);
    const std::string& fifPath() const { return fifPath_; }
    // The first part's name in the meg folder, before any split.
    std::string fifName() const { return base_ + "_meg.fif"; }
    // The meg folder, held open for the parts.
    const filesafe::Root& megFolder() const { return meg_; }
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
    // After a failed start whose run left nothing (its note gone first, so
    // that no note names a folder taken away): the participant's row and the
    // folders this start made for a subject with no data go too. What stays is
    // told to `notify`; no repair would settle it.
    void abandonSubject(filesafe::FileOps& ops);
    // Completes the sidecars; else the error of the write, whose line names the file.
    filesafe::Result<void> finish(filesafe::FileOps& ops, double durationSec, int parts,
                                  const std::vector<BidsEventRow>& events);

private:
    filesafe::Result<void> writeMegJson(filesafe::FileOps& ops, double durationSec);
    filesafe::Result<void> writeScans(filesafe::FileOps& ops, int parts);
    std::string megShown(const std::string& name) const { return root_.pathOf(megRel_ + "/" + name); }

    filesafe::Notify notify_;
    filesafe::Root root_;
    filesafe::Root subject_; // sub-X[/ses-Y]
    filesafe::Root meg_;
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
    bool scansTableMade_ = false;              // by this start: the subject had none
    // What this start added for the subject: its participants row (and the
    // table and its sidecar, where the dataset had none), and its folders
    // beneath the root, outermost first.
    bool participantAdded_ = false;
    bool participantsTableMade_ = false;
    bool participantsSidecarMade_ = false;
    std::vector<std::string> foldersMade_;
};

} // namespace Vantrel::detail
