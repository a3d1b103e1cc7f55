#pragma once

#include "vantrel/fiff/FiffInfo.h"

#include <Eigen/Core>

namespace FIFFLIB {

// The raw-data description of a loaded file: sample span and calibration.
class FiffRawData {
public:
    FiffInfo info;
    int64_t first_samp = 0;
    int64_t last_samp = -1;
    Eigen::RowVectorXd cals; // cal x range per channel

    int64_t sampleCount() const { return last_samp - first_samp + 1; }
};

} // namespace FIFFLIB
