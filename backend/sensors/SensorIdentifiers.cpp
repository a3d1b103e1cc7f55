/*
 * Formats numbers as fixed-width text for the device and for messages, in base 36 or hexadecimal.
 */
#include "backend/sensors/SensorIdentifiers.h"

namespace sensors {

std::optional<std::string> sensorIdText(uint32_t sensorId)
{
    if (sensorId >= kSensorIdLimit)
        return std::nullopt;
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text(6, '0');
    // Fills from the right, lowest digit first: 71 gives Z (71 % 36 = 35), then 1, so the text is
    // "00001Z".
    for (int position = 5; position >= 0; --position) {
        text[static_cast<std::size_t>(position)] = kDigits[sensorId % 36];
        sensorId /= 36;
    }
    return text;
}

QString failureCodeText(uint32_t code)
{
    return QStringLiteral("0x%1").arg(code, 8, 16, QLatin1Char('0'));
}

} // namespace sensors
