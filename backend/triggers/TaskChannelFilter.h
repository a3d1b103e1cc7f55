#pragma once

// The task channel filter: while a study task lists the channels it records,
// only its triggers are defined on the device and only its peripheral channels
// stream. A task lists them by name: a trigger's name, or "AI3" (analog input
// 3), "AO1" (analog output 1), "DI12" (digital input 12).

#include <QString>
#include <QStringList>

#include <optional>

class DeviceSession;
class PeripheralChannels;
class TriggerControl;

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

class TaskChannelFilter {
public:
    TaskChannelFilter(DeviceSession& session, TriggerControl& triggers, PeripheralChannels& peripherals);

    // A task with these channel names was chosen (taskDefined), or none was:
    // with a task, the configured triggers it names are defined on the device
    // and the others disabled, and exactly its channels (those the named
    // triggers read included) stream. Without one, or when no name matches
    // anything, every configured trigger is defined again, once.
    void apply(const QStringList& channelNames, bool taskDefined);
    bool active() const { return filterActive; }
    // A new session: no filter holds.
    void reset() { filterActive = false; }

private:
    DeviceSession& session;
    TriggerControl& triggers;
    PeripheralChannels& peripherals;
    bool filterActive = false;
};
