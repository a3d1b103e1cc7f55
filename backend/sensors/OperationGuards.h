#pragma once

// The reasons for which a device operation must wait: a localisation, a
// recording or LSL streaming. Only the first reason that holds is named.

#include <QString>

#include <optional>

namespace sensors {

struct BusyState {
    bool localizing = false;
    bool recording = false;
    bool lslStreaming = false;
};

// "Unable to <op> during <reason>" when something is running, else nothing.
std::optional<QString> busyRefusal(const QString& op, const BusyState& state);
// "Unable to <op> during lsl streaming" while streaming, else nothing.
std::optional<QString> streamingRefusal(const QString& op, const BusyState& state);

} // namespace sensors
