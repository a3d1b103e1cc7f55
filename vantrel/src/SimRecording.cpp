// Recordings written to file belong to the recording layer, which replaces this file.
// Until then a recording cannot be started and an HPI scan records nothing.
#include "ScanRecorder.h"
#include "SimSystem.h"

namespace Vantrel::Sim {

namespace {
class NoScanRecorder final : public ScanRecorder {
public:
    bool Begin(const RecordingParams&, const LocalizedSensorMap&, const std::vector<StreamID>&, std::string&) override
    {
        return true;
    }
    void Add(const SampleBlock&) override {}
    std::string Finish() override { return {}; }
};
}

std::unique_ptr<ScanRecorder> MakeScanRecorder()
{
    return std::make_unique<NoScanRecorder>();
}

bool SimSystem::StartRecording(const RecordingParams& params, const LocalizedSensorMap& positions)
{
    Request("StartRecording", {{"params", RequestLog::Describe(params)}, {"sensors", positions.size()}});
    if (!Connected())
        return false;
    Log(4, "StartRecording: recording is not available in this build");
    return false;
}

bool SimSystem::StopRecording(std::string& path)
{
    Request("StopRecording", nlohmann::json::object());
    path.clear();
    return false;
}

uint64_t SimSystem::EstimateRecordingSize(uint32_t seconds)
{
    Request("EstimateRecordingSize", {{"seconds", seconds}});
    if (!Connected())
        return 0;
    double rate;
    size_t streams;
    {
        std::lock_guard lock(m_session->m);
        rate = m_session->baseRate;
        streams = m_session->announced.size();
    }
    return uint64_t(double(seconds) * rate * double(streams) * 4.0) + (1u << 20);
}

} // namespace Vantrel::Sim
