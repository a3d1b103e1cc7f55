// SystemBackend's face of the triggers and peripheral channels (TriggerControl,
// PeripheralChannels and TaskChannelFilter do the work), and the epoch counter
// of epoched recordings.

#include "backend/SystemBackend.h"

#include <vantrel/System.h>

using Port = PeripheralChannels::Port;

// ---- port toggles ----

void SystemBackend::toggleAnalogInput(int c, int sock) { features.peripherals.toggle(Port::AnalogInput, c, sock); }
// The port is chosen by the Port value alone; c and sock go on as they come. PeripheralChannels
// decides what the toggle does, with the session and the operation gate it was built with.
void SystemBackend::toggleAnalogOutput(int c, int sock) { features.peripherals.toggle(Port::AnalogOutput, c, sock); }
void SystemBackend::toggleDigitalInput(int c, int sock) { features.peripherals.toggle(Port::DigitalInput, c, sock); }
void SystemBackend::toggleHpi(int c, int sock) { features.peripherals.toggle(Port::HpiCoil, c, sock); }

// ---- channel sets from the device's announcements ----

void SystemBackend::setAnalogInChannelEnabled(bool enabled, const uint32_t& streamValue)
{
    // A device announcement and a toggle end in the same PeripheralChannels object, but by
    // different calls: announce() carries the enabled state and the stream value, while toggle()
    // carries no state.
    features.peripherals.announce(Port::AnalogInput, enabled, streamValue);
}

void SystemBackend::setAnalogOutChannelEnabled(bool enabled, const uint32_t& streamValue)
{
    features.peripherals.announce(Port::AnalogOutput, enabled, streamValue);
}

void SystemBackend::setDigitalInChannelEnabled(bool enabled, const uint32_t& streamValue)
{
    features.peripherals.announce(Port::DigitalInput, enabled, streamValue);
}

void SystemBackend::setHpiChannelEnabled(bool enabled, const uint32_t& streamValue)
{
    features.peripherals.announce(Port::HpiCoil, enabled, streamValue);
}

// ---- task channel filter ----

void SystemBackend::applyTaskChannelFilter(QStringList channelNames, bool taskDefined)
{
    features.taskChannelFilter.apply(channelNames, taskDefined);
}

// ---- trigger watching ----

void SystemBackend::toggleTriggerTest(int trig, bool enable) { features.triggers.toggleTest(trig, enable); }

// While a trigger is watched, its changes also reach the recording feature as watchedEdge, over a
// direct connection, and count towards the epochs of an epoched recording.
void SystemBackend::addTriggerWatch(int trig) { features.triggers.addWatch(trig); }
void SystemBackend::removeTriggerWatch(int trig) { features.triggers.removeWatch(trig); }
