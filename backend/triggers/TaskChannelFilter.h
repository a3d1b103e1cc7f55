#pragma once

// Names of peripheral channels as a study task lists them: "AI3" (analog
// input 3), "AO1" (analog output 1), "DI12" (digital input 12).

#include <QString>

#include <optional>

namespace sensors {

enum class PeripheralKind { AnalogInput, AnalogOutput, DigitalInput };

struct PeripheralChannel {
    PeripheralKind kind;
    int number;
};

// A name longer than two characters whose prefix is exactly "AI", "AO" or "DI"
// and whose rest is a decimal int greater than 0; nothing otherwise.
std::optional<PeripheralChannel> parsePeripheralChannelName(const QString& name);

} // namespace sensors
