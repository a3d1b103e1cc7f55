#pragma once

#include "vantrel/RecordingParams.h"
#include "vantrel/SampleBlock.h"
#include "vantrel/SensorRecords.h"
#include "vantrel/fiff/Recorder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Vantrel::Sim {

class Session;

// Faults injected into a recording's writing: diskFullAfterS >= 0, the simulated
// disk fills up after about that many seconds of data; kill, the process is killed
// in the middle of writing a data buffer.
struct WriteFaults {
    double diskFullAfterS = -1.0;
    std::optional<RecorderSetup::Kill> kill;
};

// Starts a recorder on what the session streams now: every announced stream at the
// recording rate, in stream order, with the positions, bad sensors, helmet and
// trigger names in force. A failure, error().message({}) the reason; nothing is
// then on disk.
// onComplete runs on the writer thread. Given onStarted (on the writer thread
// too), a BIDS recording makes its study's files on the writer thread: the
// start returns at once, onStarted tells when it runs, and a failure of those
// files is its completion.
filesafe::Result<std::shared_ptr<Recorder>> StartSessionRecorder(Session& session, const RecordingParams& params,
    const LocalizedSensorMap& positions,
    std::function<void(const std::string&, RecordingCompleteStatus)> onComplete, const WriteFaults& faults,
    std::function<void(const std::string&)> onStarted = {});

// Ends a scan's recorder and answers the path of its file.
std::string FinishScanRecorder(Recorder& recorder);

// Data thread: hands one block to the recorder.
void FeedRecorder(Recorder& recorder, const SampleBlock& block);

} // namespace Vantrel::Sim
