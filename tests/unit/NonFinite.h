// The not-a-number the tests feed in, defined once: the test sources of a folder
// share a unity unit, where a definition of its own in each would clash.
#pragma once

#include <limits>

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
