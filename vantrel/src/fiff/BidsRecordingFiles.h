#pragma once
// The BIDS files of one recording: where its FIFF parts go (next free run), the
// participants row, the sidecars written at the start and completed at the end.

#include "fiff/AtomicFile.h"
#include "fiff/RecordingFileOps.h"
#include "vantrel/fiff/RecordingTypes.h"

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
    explicit BidsRecordingFiles(Notify notify = {})
        : notify_(std::move(notify))
    {
    }

    // Resolves the paths and writes the start files; false with `error`.
    bool start(const recording::RecordingParams& params, const std::vector<BidsChannelRow>& channels,
               double sampleRate, double highpass, double lowpass, int64_t startUtcSecs,
               std::string& error, int& err);
    const std::string& fifPath() const { return fifPath_; }
    std::string splitPartPath(int index) const; // 0-based part, for a split set
    std::string splitPartName(int index) const;
    // Called when the second part begins: the first one takes its split name, in
    // the folder open at `megDirFd`, through `ops`; never over another file.
    bool renameFirstPartForSplit(RecordingFileOps& ops, int megDirFd, std::string& error, int& err);
    bool finish(double durationSec, int parts, const std::vector<BidsEventRow>& events, int& err);
    bool isSplit() const { return split_; }

private:
    bool writeMegJson(double durationSec, int& err);
    bool writeScans(int parts, int& err);

    Notify notify_;
    recording::RecordingParams params_;
    std::vector<BidsChannelRow> channels_;
    double sampleRate_ = 0;
    double highpass_ = 0;
    double lowpass_ = 0;
    std::string startTime_;
    std::string subjectDir_; // sub-X[/ses-Y]
    std::string megDir_;
    std::string base_;       // sub-X[_ses-Y]_task-T_run-N
    std::string fifPath_;
    bool split_ = false;
};

} // namespace Vantrel::detail
