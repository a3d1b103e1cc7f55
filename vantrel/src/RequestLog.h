#pragma once

#include "filesafe/FileOps.h"

#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Vantrel {
struct RecordingParams;
}

namespace Vantrel::Sim {

// One JSON object per line for every operation called, for end-to-end tests.
// Written on the caller's thread under a lock.
class RequestLog {
public:
    void Open(const std::string& path);
    bool Enabled() const { return !m_path.empty(); }
    void Write(const std::string& operation, const nlohmann::json& arguments);

    // The request with the participant's personal values redacted.
    static nlohmann::json Describe(const RecordingParams& params);

private:
    std::mutex m_mutex;
    std::string m_path;
    // Held: the last lines are written while the process exits, after the
    // shared table itself may be gone.
    std::shared_ptr<filesafe::FileOps> m_ops = filesafe::systemFileOps();
};

} // namespace Vantrel::Sim
