/*
 * Builds recorder channels and pushes a signal whose value follows from channel and sample number,
 * so a test can work out what a recording should hold. Feed takes its stream values from Channels,
 * so the recorder must have been started with the same ones.
 */
#pragma once

// The Bz channels of `n` sensors, numbered from 1, and the blocks of samples
// fed to them, as the recordings of the tests and benchmarks carry them.

#include "vantrel/fiff/Recorder.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace recordertest {

inline std::vector<Vantrel::RecorderChannel> Channels(int n)
{
    std::vector<Vantrel::RecorderChannel> c;
    for (int i = 0; i < n; ++i) {
        Vantrel::RecorderChannel ch;
        // The index sits above the low byte, which keeps the values distinct: index 2 gives 0x21a.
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

inline void Feed(Vantrel::Recorder& rec, int nchan, int64_t samples, int block)
{
    const auto chs = Channels(nchan);
    std::vector<std::vector<double>> data(static_cast<size_t>(nchan), std::vector<double>(static_cast<size_t>(block)));
    // Only whole blocks are pushed: 10 samples in blocks of 4 feed 12. The block must be positive
    // for the loop to end.
    for (int64_t at = 0; at < samples; at += block) {
        std::vector<Vantrel::RecorderBlockEntry> entries;
        for (int c = 0; c < nchan; ++c) {
            for (int k = 0; k < block; ++k)
                data[size_t(c)][size_t(k)] = 1e-12 * double((at + k) % 97) * (c + 1);
            entries.push_back({chs[size_t(c)].streamValue, data[size_t(c)].data(), size_t(block)});
        }
        rec.push(entries.data(), entries.size());
    }
}

} // namespace recordertest
