#pragma once

#include "vantrel/Export.h"

#include <cstdint>
#include <string>

namespace Vantrel {

class VANTREL_API VantrelUtils {
public:
    // "0x" followed by exactly 16 lower-case hex digits.
    static std::string Uint64ToHexString(uint64_t value);
    // A sensor id as six upper-case base-36 digits, zero-padded.
    static std::string SensorIdToText(uint32_t sensorId);
};

} // namespace Vantrel
