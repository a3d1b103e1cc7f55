#pragma once

// The Bz channels of `n` sensors, numbered from 1, as the recordings of the
// tests and benchmarks carry them.

#include "vantrel/fiff/Recorder.h"

#include <array>
#include <string>
#include <vector>

namespace recordertest {

inline std::vector<Vantrel::RecorderChannel> Channels(int n)
{
    std::vector<Vantrel::RecorderChannel> c;
    for (int i = 0; i < n; ++i) {
        Vantrel::RecorderChannel ch;
        ch.streamValue = uint32_t(0x1a + (i << 8));
        ch.name = "s" + std::to_string(i + 1) + "_bz";
        ch.streamType = 26;
        ch.units = "T";
        ch.sensorNum = i + 1;
        ch.location = "L" + std::to_string(i + 1);
        ch.position = std::array<double, 3>{0.01 * i, 0.02, 0.03};
        ch.normal = std::array<double, 3>{0, 0, 1};
        c.push_back(ch);
    }
    return c;
}

} // namespace recordertest
