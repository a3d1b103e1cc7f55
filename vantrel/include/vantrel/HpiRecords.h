#pragma once

#include <cstdint>
#include <string>

namespace Vantrel {

// Placement of one HPI coil on the head.
struct HpiPositionStruct {
    uint32_t coilNumber = 0;
    bool enabled = false;
    std::string position;
};

// One coil drive setting of an HPI scan.
struct HpiCoilDrive {
    double frequency = 0.0; // Hz
    double amplitude = 0.0; // mA
    uint32_t duration = 0;  // ms
    bool enabled = false;
};

} // namespace Vantrel
