/*
 * Reduces what the device streams and triggers to what a task names, and restores the configured
 * triggers when the filter ends. Each name is looked up as a trigger first and then parsed as a
 * channel such as "AI3". Matched triggers are configured again through TriggerControl, the others
 * are disabled on the device, and PeripheralChannels then switches the streams to the resulting
 * sets. Whether a filter is in force is remembered between calls, so that lifting it does its work
 * once.
 */
#include "backend/triggers/TaskChannelFilter.h"

#include "app/Logging.h"
#include "backend/DeviceSession.h"
#include "backend/triggers/PeripheralChannels.h"
#include "backend/triggers/TriggerControl.h"

#include <vantrel/System.h>

#include <set>

namespace sensors {

// Accepts exactly AI, AO or DI in capitals followed by a positive decimal number: "AI12" gives
// analog input 12 and "DI007" gives digital input 7, while "AI", "ai3" and "AO0" give nothing.
std::optional<PeripheralChannel> parsePeripheralChannelName(const QString& name)
{
    if (name.size() <= 2)
        return std::nullopt;
    const QString prefix = name.left(2);
    PeripheralKind kind;
    if (prefix == QLatin1String("AI"))
        kind = PeripheralKind::AnalogInput;
    else if (prefix == QLatin1String("AO"))
        kind = PeripheralKind::AnalogOutput;
    else if (prefix == QLatin1String("DI"))
        kind = PeripheralKind::DigitalInput;
    else
        return std::nullopt;
    const QString rest = name.mid(2);
    // Checked by hand because toInt() alone would accept a sign, as in "AI+3".
    for (QChar c : rest) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt; // no sign, no spaces
    }
    bool ok = false;
    const int number = rest.toInt(&ok, 10);
    // The digits can still be too large for an int, in which case toInt() clears `ok`.
    if (!ok || number <= 0)
        return std::nullopt;
    return PeripheralChannel{kind, number};
}

} // namespace sensors

TaskChannelFilter::TaskChannelFilter(DeviceSession& session, TriggerControl& triggers, PeripheralChannels& peripherals)
    : session(session)
    , triggers(triggers)
    , peripherals(peripherals)
{
}

void TaskChannelFilter::apply(const QStringList& channelNames, bool taskDefined)
{
    if (!session.system)
        return;
    const TriggerConfig& config = triggers.config();
    QStringList matchedTriggers;
    std::set<int> wantedAnalogIn;
    std::set<int> wantedAnalogOut;
    std::set<int> wantedDigitalIn;
    for (const QString& name : channelNames) {
        // A trigger whose name looks like a channel counts as the trigger, and is not parsed as a
        // channel as well.
        if (config.getTriggerNumberForName(name) >= 0) {
            matchedTriggers.append(name);
            continue;
        }
        const auto channel = sensors::parsePeripheralChannelName(name);
        if (!channel)
            continue;
        switch (channel->kind) {
        case sensors::PeripheralKind::AnalogInput:
            wantedAnalogIn.insert(channel->number);
            break;
        case sensors::PeripheralKind::AnalogOutput:
            wantedAnalogOut.insert(channel->number);
            break;
        case sensors::PeripheralKind::DigitalInput:
            wantedDigitalIn.insert(channel->number);
            break;
        }
    }

    const bool nothingMatched
        = matchedTriggers.isEmpty() && wantedAnalogIn.empty() && wantedAnalogOut.empty() && wantedDigitalIn.empty();
    bool filterMode = taskDefined;
    // Names that match nothing at all lift the filter instead of stopping everything. An empty
    // list with a task defined is different: it filters down to nothing.
    if (nothingMatched && !channelNames.isEmpty()) {
        vantrel::log::get("GUIBackend")->warn("Task channel filter matched no configured triggers or channels; enabling all");
        filterMode = false;
    }

    const auto& digital = config.digitalConfigList();
    const auto& analog = config.analogConfigList();
    if (!filterMode) {
        // Repeated calls without a filter end here, so definitions are sent again only on the
        // change from filtered to unfiltered.
        if (!filterActive)
            return;
        filterActive = false;
        for (int i = 0; i < digital.size(); ++i) {
            if (digital.at(i).configured)
                triggers.configureDigital(i);
        }
        for (int i = 0; i < analog.size(); ++i) {
            if (analog.at(i).configured)
                triggers.configureAnalog(i);
        }
        return;
    }

    filterActive = true;
    for (int i = 0; i < digital.size(); ++i) {
        const TriggerConfigDigital& entry = digital.at(i);
        if (!entry.configured)
            continue;
        if (matchedTriggers.contains(entry.name)) {
            // Keeps the input that feeds the trigger streaming, even when the task named only the
            // trigger.
            wantedDigitalIn.insert(entry.chan);
            triggers.configureDigital(i);
        } else {
            // The entry itself stays marked configured, so the restoring loops above can find it
            // later.
            session.system->DisableTrigger(static_cast<int>(entry.triggerNumber));
        }
    }
    for (int i = 0; i < analog.size(); ++i) {
        const TriggerConfigAnalog& entry = analog.at(i);
        if (!entry.configured)
            continue;
        if (matchedTriggers.contains(entry.name)) {
            wantedAnalogIn.insert(entry.chan);
            triggers.configureAnalog(i);
        } else {
            session.system->DisableTrigger(static_cast<int>(entry.triggerNumber));
        }
    }
    using Port = PeripheralChannels::Port;
    // Comes last because the trigger loops above still add digital and analog inputs to the wanted
    // sets. A set left empty stops that kind's streams.
    peripherals.streamOnly(Port::DigitalInput, wantedDigitalIn);
    peripherals.streamOnly(Port::AnalogInput, wantedAnalogIn);
    peripherals.streamOnly(Port::AnalogOutput, wantedAnalogOut);
}
