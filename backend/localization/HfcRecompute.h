#pragma once

// The inputs of an HFC projector computation and the computation itself. The
// inputs are gathered on the GUI thread from the known streams and the
// localised sensors; the computation runs on a pool worker and owns them.

#include "data/HfcProjector.h"

#include <vantrel/SensorRecords.h>
#include <vantrel/StreamID.h>

#include <Eigen/Dense>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace sensors {

struct HfcInputs {
    std::vector<uint32_t> channels; // stream values, one per row
    Eigen::MatrixXd positions;      // n x 3, metres
    Eigen::MatrixXd orientations;   // n x 3, sensing directions
    int magStreams = 0;             // Bz and By streams seen, valid or not
};

// Collects valid channels while the caller walks its streams in stream order:
// Bz and By streams of localised sensors that are not marked bad.
class HfcInputGatherer {
public:
    HfcInputGatherer(const Vantrel::LocalizedSensorMap& positions, const std::set<int>& badSensors);

    void consider(const Vantrel::StreamID& stream);
    // The inputs with the matrices filled; the gatherer is spent afterwards.
    HfcInputs take();

private:
    struct Row {
        const Vantrel::LocalizedSensorRecord* sensor;
        bool bz;
    };

    const Vantrel::LocalizedSensorMap& positions;
    const std::set<int>& badSensors;
    std::vector<uint32_t> channels;
    std::vector<Row> rows;
    int magStreams = 0;
};

using HfcProjectorPtr = std::shared_ptr<const hfc::HfcProjector>;

// The work done on the new projector; by default its geometry is set from the
// inputs and it is recomputed. Replaceable so a failing computation can be shown.
using HfcComputeStep = std::function<void(hfc::HfcProjector&, HfcInputs&&)>;

// Runs the projector mathematics on the inputs. Never throws: a failure is
// logged ("HFC projector computation failed: {}") and gives an empty projector.
HfcProjectorPtr computeHfcProjector(HfcInputs inputs, const HfcComputeStep& step = {}) noexcept;

} // namespace sensors
