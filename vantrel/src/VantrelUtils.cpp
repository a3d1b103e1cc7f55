/*
 * Formats integers as fixed-width text, filling digits from the right so that leading zeros
 * remain.
 */
#include "vantrel/VantrelUtils.h"

namespace Vantrel {

std::string VantrelUtils::Uint64ToHexString(uint64_t value)
{
    static const char digits[] = "0123456789abcdef";
    std::string text = "0x0000000000000000";
    // Positions 0 and 1 keep the "0x".
    for (int i = 17; i >= 2; --i) {
        text[i] = digits[value & 0xF];
        value >>= 4;
    }
    return text;
}

// Writes base 36 in six places: 37 becomes "000011".
std::string VantrelUtils::SensorIdToText(uint32_t sensorId)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text(6, '0');
    for (int i = 5; i >= 0; --i) {
        text[i] = digits[sensorId % 36];
        sensorId /= 36;
    }
    return text;
}

} // namespace Vantrel
