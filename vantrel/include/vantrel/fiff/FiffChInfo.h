#pragma once

#include <QString>

#include <array>

namespace FIFFLIB {

// One channel of the measurement info, as a FIFF file describes it.
struct FiffChInfo {
    int scanNo = 0;
    int logNo = 0;
    int kind = 0;          // 1 MEG, 3 stimulus, 502 misc, ...
    float range = 1.0f;
    float cal = 1.0f;
    int coilType = 0;
    std::array<float, 12> loc{}; // 0-2 position (m), 3-11 three unit vectors
    int unit = -1;         // 112 T, 107 V, 4 A, -1 none
    int unitMul = 0;
    int coordFrame = 0;
    QString ch_name;

    std::array<float, 3> position() const { return {loc[0], loc[1], loc[2]}; }
    std::array<float, 3> normal() const { return {loc[9], loc[10], loc[11]}; }
};

} // namespace FIFFLIB
