/*
 * Mirrors edits of the trigger configuration to the device and follows the states of watched
 * triggers in the sample blocks. A change signal hands over the definition at one list index, and
 * a removal signal disables that trigger by its number. Watching runs separately: the first watch
 * connects the block signal, each block is compared with the last known states, and the
 * differences go out as signals until the last watch is removed. The mutex covers that bookkeeping
 * but is released before the changes are emitted.
 */
#include "backend/triggers/TriggerControl.h"

#include "app/Logging.h"
#include "backend/DeviceSession.h"
#include "backend/device/QtCallbackHandler.h"
#include "backend/triggers/internal/TriggerExtraction.h"

#include <vantrel/System.h>

#include <vector>

TriggerControl::TriggerControl(DeviceSession& session, QtCallbackHandler& callbacks)
    : session(session)
    , callbacks(callbacks)
{
    connect(&triggerConfig, &TriggerConfig::triggerConfigAnalogDataChanged, this, &TriggerControl::configureAnalog);
    connect(&triggerConfig, &TriggerConfig::triggerConfigDigitalDataChanged, this, &TriggerControl::configureDigital);
    // Both removal handlers look up the trigger number by index, so these signals must arrive
    // while the entry is still in the list.
    connect(&triggerConfig, &TriggerConfig::preTriggerConfigAnalogRemove, this, &TriggerControl::onAnalogRemoved);
    connect(&triggerConfig, &TriggerConfig::preTriggerConfigDigitalRemove, this, &TriggerControl::onDigitalRemoved);
}

// ---- definitions on the device ----

void TriggerControl::configureAnalog(int idx)
{
    const auto& entries = triggerConfig.analogConfigList();
    // Without a connected system the edit stays in the configuration alone; this call queues
    // nothing for later.
    if (!session.system || idx < 0 || idx >= entries.size())
        return;
    const TriggerConfigAnalog& entry = entries.at(idx);
    // The comparison goes over as 1 for greaterThan and 2 otherwise. A refusal is only logged, so
    // the entry stays in the list even though the device did not accept it.
    const bool ok = session.system->ConfigureAnalogTrigger(static_cast<int>(entry.triggerNumber),
        entry.name.toStdString(), entry.chan, entry.greaterThan ? 1 : 2, entry.thresh, true);
    auto logger = vantrel::log::get("GUIBackend");
    if (ok)
        logger->debug("Configured analog trigger index: {} triggerNum: {}", idx, entry.triggerNumber);
    else
        logger->error("Failed to configure analog trigger index: {} triggerNum: {}", idx, entry.triggerNumber);
}

void TriggerControl::configureDigital(int idx)
{
    const auto& entries = triggerConfig.digitalConfigList();
    if (!session.system || idx < 0 || idx >= entries.size())
        return;
    const TriggerConfigDigital& entry = entries.at(idx);
    const bool ok = session.system->ConfigureDigitalTrigger(static_cast<int>(entry.triggerNumber),
        entry.name.toStdString(), entry.chan, entry.condition, entry.mask, true);
    auto logger = vantrel::log::get("GUIBackend");
    if (ok)
        logger->debug("Configured digital trigger index: {} triggerNum: {}", idx, entry.triggerNumber);
    else
        logger->error("Failed to configure digital trigger index: {} triggerNum: {}", idx, entry.triggerNumber);
}

void TriggerControl::onAnalogRemoved(int idx)
{
    const auto& entries = triggerConfig.analogConfigList();
    if (session.system && idx >= 0 && idx < entries.size())
        session.system->DisableTrigger(static_cast<int>(entries.at(idx).triggerNumber));
}

void TriggerControl::onDigitalRemoved(int idx)
{
    const auto& entries = triggerConfig.digitalConfigList();
    if (session.system && idx >= 0 && idx < entries.size())
        session.system->DisableTrigger(static_cast<int>(entries.at(idx).triggerNumber));
}

// ---- watching ----

void TriggerControl::toggleTest(int trigger, bool enable)
{
    vantrel::log::get("GUIBackend")->info("Toggle trigger {}", trigger);
    if (enable)
        addWatch(trigger);
    else
        removeWatch(trigger);
}

void TriggerControl::addWatch(int trigger)
{
    std::lock_guard lock(mutex);
    // Only the first watcher sets the state to false, so a trigger that is already high reports a
    // change at its first nonzero sample. A second watcher raises the count to 2 and leaves the
    // state alone.
    auto [watch, inserted] = watches.try_emplace(trigger, 1);
    if (inserted)
        states[trigger] = false;
    else
        ++watch->second;
    updateDataConnection();
}

void TriggerControl::removeWatch(int trigger)
{
    std::lock_guard lock(mutex);
    if (auto watch = watches.find(trigger); watch != watches.end()) {
        // With two watchers the first removal leaves 1 and keeps the state; the second drops both
        // entries. Removing an unwatched trigger changes nothing.
        if (--watch->second <= 0) {
            watches.erase(watch);
            states.erase(trigger);
        }
    }
    updateDataConnection();
}

void TriggerControl::updateDataConnection()
{
    auto logger = vantrel::log::get("GUIBackend");
    // The flag keeps a second watched trigger from connecting again, which would deliver each
    // block twice.
    if (!watches.empty() && !dataConnected) {
        logger->info("Connect trigger data");
        dataConnection = connect(&callbacks, &QtCallbackHandler::dataReadySig, this, &TriggerControl::onData);
        dataConnected = true;
    } else if (watches.empty() && dataConnected) {
        logger->info("Disconnect trigger data");
        disconnect(dataConnection);
        dataConnected = false;
    }
}

void TriggerControl::onData(const Vantrel::SampleBlock& block)
{
    std::vector<sensors::TriggerChange> changes;
    {
        std::lock_guard lock(mutex);
        // Updates the states in place, so the next block continues from the last sample of this
        // one.
        changes = sensors::extractTriggerChanges(block, states);
    }
    // Told after the lock is released: a receiver may add or remove watches.
    const auto firstSample = static_cast<int64_t>(block.firstSample);
    for (const sensors::TriggerChange& change : changes) {
        Q_EMIT watchedEdge(change.trigger, change.state, firstSample);
        Q_EMIT triggerValueChanged(change.trigger, change.state);
    }
}
