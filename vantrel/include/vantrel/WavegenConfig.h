#pragma once

#include <cstdint>

namespace Vantrel {

// Settings of one waveform generator; a value counts only when its flag is set.
struct WavegenConfig {
    int32_t wavegenNumber = -1;
    bool hasShape = false;
    bool hasFrequency = false;
    bool hasPhase = false;
    bool hasAmplitude = false;
    bool hasDcOffset = false;
    bool clearRequested = false;
    bool hasPulseDelay = false;
    int32_t shapeId = 0;
    double frequency = 0.0;
    double phaseValue = 0.0;
    int32_t amplitudeCounts = 0;
    int32_t dcOffsetCounts = 0;
    double pulseDelay = 0.0;
};

} // namespace Vantrel
