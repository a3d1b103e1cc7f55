// Peripheral channels and triggers: the port toggles and the channel sets that
// follow the device's stream announcements, trigger definitions kept in step
// with the device, the task channel filter, trigger watching and the epoch
// counter of epoched recordings.

#include "backend/SystemBackend.h"

#include "app/Logging.h"
#include "backend/triggers/TaskChannelFilter.h"
#include "backend/triggers/TriggerExtraction.h"

#include <vantrel/System.h>

namespace {

using B = Vantrel::StreamIDBase;

// These card types are passed to the system's conversions between socket and number, and also
// select the indicator in setPeripheralChannelEnabled().
constexpr int kCardAnalogInput = 4;
constexpr int kCardAnalogOutput = 5;
constexpr int kCardDigitalInput = 6;
constexpr int kCardHpi = 8;

} // namespace

// ---- port toggles ----

void SystemBackend::togglePeripheral(const PeripheralToggle& kind, int c, int sock)
{
    // A true result means the toggle is refused, and it ends before anything is logged or sent.
    if (checkNotBusy(kind.operation))
        return;
    auto logger = vantrel::log::get("GUIBackend");
    logger->log(kind.debugLevel ? spdlog::level::debug : spdlog::level::info, "{} c: {} sock: {}", kind.logName, c, sock);
    if (!session.system)
        return;
    int number = 0;
    if (!session.system->SocketToNumber(kind.cardType, c, sock, &number))
        return;
    // `kind.active` points at the set kept from the device's announcements. If it holds {4}, a
    // click on port 4 gives count 1 and asks for off, while port 6 gives count 0 and asks for on.
    // The set is not written here.
    const bool enable = kind.active->count(number) == 0;
    // A coil has an output and an input stream, and both get the same direction. Its set follows
    // the kHpiOut announcements only.
    if (kind.streamType == static_cast<int>(B::kHpiOut)) {
        logger->info("toggleHpi num: {}", number);
        session.system->EnableStreams(enable, static_cast<int>(B::kHpiOut), {number}, false);
        session.system->EnableStreams(enable, static_cast<int>(B::kHpiIn), {number}, false);
        return;
    }
    session.system->EnableStreams(enable, kind.streamType, {number}, false);
}

// The false after the log name sends the toggle's line to the log at info level; the analog output
// and digital input toggles pass true and log at debug level.
void SystemBackend::toggleAnalogInput(int c, int sock)
{
    togglePeripheral({QStringLiteral("toggle analog input"), "toggleAnalogInput", false, kCardAnalogInput,
                         static_cast<int>(B::kAin), &activeAnalogInputs},
        c, sock);
}

void SystemBackend::toggleAnalogOutput(int c, int sock)
{
    togglePeripheral({QStringLiteral("toggle analog output"), "toggleAnalogOutput", true,
                         kCardAnalogOutput, static_cast<int>(B::kAout), &activeAnalogOutputs},
        c, sock);
}

void SystemBackend::toggleDigitalInput(int c, int sock)
{
    togglePeripheral({QStringLiteral("toggle digital input"), "toggleDigitalInput", true,
                         kCardDigitalInput, static_cast<int>(B::kDin), &activeDigitalInputs},
        c, sock);
}

// Passing kHpiOut as the stream type is what makes togglePeripheral() switch the pair of coil
// streams.
void SystemBackend::toggleHpi(int c, int sock)
{
    togglePeripheral({QStringLiteral("toggle HPI"), "toggleHpi", false, kCardHpi,
                         static_cast<int>(B::kHpiOut), &activeHpiCoils},
        c, sock);
}

// ---- channel sets from the device's announcements ----

std::optional<int> SystemBackend::peripheralNumber(uint32_t streamValue, uint32_t baseType, int cardType)
{
    // The base type is compared before chassis and socket are taken from the value, so a stream of
    // another kind is not looked up as if it belonged to this card type. The callers take an empty
    // result as nothing to change.
    if (!session.system || B::GetBaseStreamType(streamValue) != baseType)
        return std::nullopt;
    int number = 0;
    if (!session.system->SocketToNumber(cardType, static_cast<int>(B::GetChassis(streamValue)),
            static_cast<int>(B::GetAccessorySocket(streamValue)), &number))
        return std::nullopt;
    return number;
}

// Common path for analog inputs, analog outputs and digital inputs. `active` is the caller's own
// set and is updated before the indicator is shown. The card type, the base type and the set must
// belong to the same kind, because nothing here checks that they match.
void SystemBackend::setPeripheralChannelEnabled(bool enabled, uint32_t streamValue, uint32_t baseType, int cardType,
    std::set<int>& active, const char* label)
{
    const std::optional<int> number = peripheralNumber(streamValue, baseType, cardType);
    if (!number)
        return;
    if (enabled)
        active.insert(*number);
    else
        active.erase(*number);
    vantrel::log::get("GUIBackend")->info("{} {} chan: {}", enabled ? "Enable" : "Disable", label, *number);
    switch (cardType) {
    case kCardAnalogInput:
        showAnalogInputIndicator(enabled, *number);
        break;
    case kCardAnalogOutput:
        showAnalogOutputIndicator(enabled, *number);
        break;
    // Digital inputs are the remaining kind that comes this way. A coil sent through here would
    // light a digital input's indicator, which is why setHpiChannelEnabled() updates its set
    // itself.
    default:
        showDigitalInputIndicator(enabled, *number);
        break;
    }
}

void SystemBackend::setAnalogInChannelEnabled(bool enabled, const uint32_t& streamValue)
{
    setPeripheralChannelEnabled(enabled, streamValue, B::kAin, kCardAnalogInput, activeAnalogInputs, "ain");
}

void SystemBackend::setAnalogOutChannelEnabled(bool enabled, const uint32_t& streamValue)
{
    setPeripheralChannelEnabled(enabled, streamValue, B::kAout, kCardAnalogOutput, activeAnalogOutputs, "aout");
}

void SystemBackend::setDigitalInChannelEnabled(bool enabled, const uint32_t& streamValue)
{
    setPeripheralChannelEnabled(enabled, streamValue, B::kDin, kCardDigitalInput, activeDigitalInputs, "din");
}

// Reacts to the coil's output stream only; an announcement of kHpiIn fails the base type check and
// changes nothing.
void SystemBackend::setHpiChannelEnabled(bool enabled, const uint32_t& streamValue)
{
    const std::optional<int> number = peripheralNumber(streamValue, B::kHpiOut, kCardHpi);
    if (!number)
        return;
    if (enabled)
        activeHpiCoils.insert(*number);
    else
        activeHpiCoils.erase(*number);
    showHpiIndicator(enabled, *number);
}

// The log line is written before the checks, so it appears even when there is no system or the
// coil has no socket.
void SystemBackend::showHpiIndicator(bool enabled, int coilNumber)
{
    vantrel::log::get("GUIBackend")->info("{} hpi chan: {}", enabled ? "Enable" : "Disable", coilNumber);
    if (!session.system)
        return;
    int chassis = 0;
    int socket = 0;
    if (!session.system->NumberToSocket(kCardHpi, coilNumber, &chassis, &socket))
        return;
    Q_EMIT performBlinkHPI(chassis, socket, enabled ? QStringLiteral("blue") : QStringLiteral("disabled"),
        BlinkStatusClass::BlinkOff);
}

// ---- trigger definitions on the device ----

void SystemBackend::configureAnalogTrigger(int idx)
{
    // `idx` is a row of the configured list, not a trigger number; the number sent to the device
    // is read from that row. A row out of range, or no system, ends the call without a log line.
    const auto& entries = triggerConfig.analogConfigList();
    if (!session.system || idx < 0 || idx >= entries.size())
        return;
    const TriggerConfigAnalog& entry = entries.at(idx);
    // The direction is sent as a code: 1 when the entry has greaterThan set, 2 otherwise. A
    // failure is logged but not returned, so callers cannot tell that the device refused the
    // definition.
    const bool ok = session.system->ConfigureAnalogTrigger(static_cast<int>(entry.triggerNumber), entry.name.toStdString(),
        entry.chan, entry.greaterThan ? 1 : 2, entry.thresh, true);
    auto logger = vantrel::log::get("GUIBackend");
    if (ok)
        logger->debug("Configured analog trigger index: {} triggerNum: {}", idx, entry.triggerNumber);
    else
        logger->error("Failed to configure analog trigger index: {} triggerNum: {}", idx, entry.triggerNumber);
}

// Works like the analog version, by row, but condition and mask are passed on just as the entry
// stores them.
void SystemBackend::configureDigitalTrigger(int idx)
{
    const auto& entries = triggerConfig.digitalConfigList();
    if (!session.system || idx < 0 || idx >= entries.size())
        return;
    const TriggerConfigDigital& entry = entries.at(idx);
    const bool ok = session.system->ConfigureDigitalTrigger(static_cast<int>(entry.triggerNumber), entry.name.toStdString(),
        entry.chan, entry.condition, entry.mask, true);
    auto logger = vantrel::log::get("GUIBackend");
    if (ok)
        logger->debug("Configured digital trigger index: {} triggerNum: {}", idx, entry.triggerNumber);
    else
        logger->error("Failed to configure digital trigger index: {} triggerNum: {}", idx, entry.triggerNumber);
}

// The entry must still be in the list when this runs, because its trigger number is read from row
// `idx`. Once the row is gone, the same index would name the following entry or be out of range.
void SystemBackend::onAnalogTriggerRemoved(int idx)
{
    const auto& entries = triggerConfig.analogConfigList();
    if (session.system && idx >= 0 && idx < entries.size())
        session.system->DisableTrigger(static_cast<int>(entries.at(idx).triggerNumber));
}

// The same order applies as for analog triggers: disable on the device first, then drop the row.
void SystemBackend::onDigitalTriggerRemoved(int idx)
{
    const auto& entries = triggerConfig.digitalConfigList();
    if (session.system && idx >= 0 && idx < entries.size())
        session.system->DisableTrigger(static_cast<int>(entries.at(idx).triggerNumber));
}

// ---- task channel filter ----

void SystemBackend::applyTaskChannelFilter(QStringList channelNames, bool taskDefined)
{
    // Sorts the task's names into triggers and channels, decides whether to filter at all, then
    // brings the device's triggers and streams in line. The order matters, since matched triggers
    // add their own channels to the wanted sets before any stream is switched.
    if (!session.system)
        return;
    QStringList matchedTriggers;
    std::set<int> wantedAnalogIn;
    std::set<int> wantedAnalogOut;
    std::set<int> wantedDigitalIn;
    for (const QString& name : channelNames) {
        // Trigger names are tried first. If a trigger is called "AI3", that name selects the
        // trigger, and the channel wanted is the one in the trigger's entry, which need not be 3.
        if (triggerConfig.getTriggerNumberForName(name) >= 0) {
            matchedTriggers.append(name);
            continue;
        }
        const auto channel = sensors::parsePeripheralChannelName(name);
        // A name that is neither a trigger nor a channel is skipped without a message; the warning
        // below comes only when no name matched.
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
    // An empty list does not count as a failed match: with a task defined, it keeps the filter on
    // and wants nothing. A list such as {"foo"} matches nothing and turns the filter off, while
    // {"foo", "AO2"} still filters, for analog output 2.
    if (nothingMatched && !channelNames.isEmpty()) {
        vantrel::log::get("GUIBackend")->warn("Task channel filter matched no configured triggers or channels; enabling all");
        filterMode = false;
    }

    const auto& digital = triggerConfig.digitalConfigList();
    const auto& analog = triggerConfig.analogConfigList();
    if (!filterMode) {
        // With no filter in force there is nothing to restore, so the triggers are not sent to the
        // device again.
        if (!taskChannelFilterActive)
            return;
        taskChannelFilterActive = false;
        // Sends each configured definition again, because the filter may have disabled it on the
        // device. Entries not marked configured are left alone.
        for (int i = 0; i < digital.size(); ++i) {
            if (digital.at(i).configured)
                configureDigitalTrigger(i);
        }
        for (int i = 0; i < analog.size(); ++i) {
            if (analog.at(i).configured)
                configureAnalogTrigger(i);
        }
        return;
    }

    taskChannelFilterActive = true;
    for (int i = 0; i < digital.size(); ++i) {
        const TriggerConfigDigital& entry = digital.at(i);
        if (!entry.configured)
            continue;
        if (matchedTriggers.contains(entry.name)) {
            // A trigger needs its input's samples, so its channel joins the wanted set even when
            // the task didn't name it. Without this, the applyTaskChannelSet() call below could
            // switch that input off.
            wantedDigitalIn.insert(entry.chan);
            configureDigitalTrigger(i);
        } else {
            // Disabled on the device only. The entry stays configured in the list, which is how
            // the trigger is found again when the filter is lifted.
            session.system->DisableTrigger(static_cast<int>(entry.triggerNumber));
        }
    }
    for (int i = 0; i < analog.size(); ++i) {
        const TriggerConfigAnalog& entry = analog.at(i);
        if (!entry.configured)
            continue;
        if (matchedTriggers.contains(entry.name)) {
            wantedAnalogIn.insert(entry.chan);
            configureAnalogTrigger(i);
        } else {
            session.system->DisableTrigger(static_cast<int>(entry.triggerNumber));
        }
    }
    // These calls must follow both loops, because only then do the digital and analog input sets
    // include the triggers' channels. HPI coils are not part of the filter.
    applyTaskChannelSet(wantedDigitalIn, activeDigitalInputs, static_cast<int>(B::kDin), QStringLiteral("digital input"));
    applyTaskChannelSet(wantedAnalogIn, activeAnalogInputs, static_cast<int>(B::kAin), QStringLiteral("analog input"));
    applyTaskChannelSet(wantedAnalogOut, activeAnalogOutputs, static_cast<int>(B::kAout), QStringLiteral("analog output"));
}

// Switches only what differs: for wanted {1, 4} and active {4, 7}, it enables 1, disables 7 and
// sends nothing for 4. `active` is not updated here; that follows from the device's announcements.
void SystemBackend::applyTaskChannelSet(const std::set<int>& wanted, const std::set<int>& active, int streamType,
    const QString& label)
{
    auto logger = vantrel::log::get("GUIBackend");
    const std::string kind = label.toStdString();
    // Copies: the device may announce streams while these calls run.
    const std::set<int> activeNow = active;
    for (int number : wanted) {
        if (activeNow.count(number) > 0)
            continue;
        logger->info("Task channel filter enabling {} {}", kind, number);
        session.system->EnableStreams(true, streamType, {number}, false);
    }
    for (int number : activeNow) {
        if (wanted.count(number) > 0)
            continue;
        logger->info("Task channel filter disabling {} {}", kind, number);
        session.system->EnableStreams(false, streamType, {number}, false);
    }
}

// ---- trigger watching ----

void SystemBackend::toggleTriggerTest(int trig, bool enable)
{
    vantrel::log::get("GUIBackend")->info("Toggle trigger {}", trig);
    if (enable)
        addTriggerWatch(trig);
    else
        removeTriggerWatch(trig);
}

// Watches are counted per trigger, so several users can watch the same one. Two adds give a count
// of 2, and the trigger stays watched until both are removed. Each add needs its own remove.
void SystemBackend::addTriggerWatch(int trig)
{
    std::lock_guard lock(triggerMutex);
    auto [watch, inserted] = watchedTriggers.try_emplace(trig, 1);
    // Only the first watch sets the starting value to false. Later watches keep the value already
    // tracked, so joining a running watch doesn't reset it.
    if (inserted)
        triggerValues[trig] = false;
    else
        ++watch->second;
    updateTriggerDataConnection();
}

void SystemBackend::removeTriggerWatch(int trig)
{
    std::lock_guard lock(triggerMutex);
    if (auto watch = watchedTriggers.find(trig); watch != watchedTriggers.end()) {
        // Removing one of two watches leaves a count of 1 and keeps the value; removing the last
        // drops both entries, so triggerValues holds no trigger without a watch. A trigger that
        // isn't watched is ignored.
        if (--watch->second <= 0) {
            watchedTriggers.erase(watch);
            triggerValues.erase(trig);
        }
    }
    updateTriggerDataConnection();
}

// Both callers hold triggerMutex, which guards the map read here. The connection exists only while
// something is watched, so sample blocks don't reach onTriggerData() for nothing. The flag
// prevents a second connection, with which Qt would call the slot twice for each block.
void SystemBackend::updateTriggerDataConnection()
{
    auto logger = vantrel::log::get("GUIBackend");
    if (!watchedTriggers.empty() && !triggerDataConnected) {
        logger->info("Connect trigger data");
        triggerDataConnection = connect(&callbackHandler, &QtCallbackHandler::dataReadySig, this,
            &SystemBackend::onTriggerData);
        triggerDataConnected = true;
    } else if (watchedTriggers.empty() && triggerDataConnected) {
        logger->info("Disconnect trigger data");
        disconnect(triggerDataConnection);
        triggerDataConnected = false;
    }
}

void SystemBackend::onTriggerData(const Vantrel::SampleBlock& block)
{
    std::vector<sensors::TriggerChange> changes;
    {
        // The lock covers the watched values while they are compared with the block. The changes
        // go into a local vector, so the loop below needs no lock.
        std::lock_guard lock(triggerMutex);
        changes = sensors::extractTriggerChanges(block, triggerValues);
    }
    // Emitted after the lock is released: a receiver may add or remove watches.
    // The epoch countdown sees an edge before the other receivers do.
    for (const sensors::TriggerChange& change : changes) {
        // Each change found in a block is passed on with that block's first sample, so two edges
        // in one block carry the same position.
        recording.triggerEdge(change.trigger, change.state, static_cast<int64_t>(block.firstSample));
        Q_EMIT triggerValueChanged(change.trigger, change.state);
    }
}
