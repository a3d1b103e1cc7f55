#pragma once

#include "vantrel/RecordingParams.h"
#include "vantrel/SampleBlock.h"
#include "vantrel/SensorRecords.h"
#include "vantrel/StreamID.h"

#include <memory>
#include <string>
#include <vector>

namespace Vantrel::Sim {

// Writes the recording of an HPI scan. The session feeds it every block while the
// scan runs. The recording layer provides the real one (SimRecording.cpp).
class ScanRecorder {
public:
    virtual ~ScanRecorder() = default;
    // Prepares the file; false with a message when it cannot be written.
    virtual bool Begin(const RecordingParams& params, const LocalizedSensorMap& positions,
        const std::vector<StreamID>& streams, std::string& error) = 0;
    virtual void Add(const SampleBlock& block) = 0;
    // Closes the file and answers its path (empty when nothing was written).
    virtual std::string Finish() = 0;
};

std::unique_ptr<ScanRecorder> MakeScanRecorder();

} // namespace Vantrel::Sim
