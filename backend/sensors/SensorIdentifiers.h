#pragma once

// The texts under which the device knows a sensor and a failure: the sensor
// identifier as six base-36 digits, and a failure code as eight hex digits.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace sensors {

// 36^6: the first identifier that six base-36 digits cannot hold.
inline constexpr uint32_t kSensorIdLimit = 2176782336u;

// Six upper-case base-36 digits, zero-padded ("000010" for 36). An identifier of
// 36^6 or more has no text: its six lowest digits would name another sensor.
std::optional<std::string> sensorIdText(uint32_t sensorId);

// "0x" and the code as exactly eight lower-case hex digits ("0x0000001f").
QString failureCodeText(uint32_t code);

} // namespace sensors
