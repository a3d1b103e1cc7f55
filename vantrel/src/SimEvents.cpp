/*
 * Plays scripted events against a simulated session. The two Schedule functions queue a copy of
 * each matching EventSpec, and ApplyTimedEvent later branches on its kind. A branch that changes
 * session or hardware state does so under s.m or the hardware mutex, then releases the lock before
 * it reconciles streams or calls handlers. Where both mutexes are held, s.m is taken first, and
 * that order has to be kept.
 */
#include "SimEvents.h"

#include <algorithm>

namespace Vantrel::Sim {

// Locks s.m itself, so callers resolve names before taking that lock. Each name is tried as "all",
// then as one exact stream, then as a type. The last matches only streams in s.wanted, while an
// exact stream is returned even if nobody wants it. Overlapping names give duplicates, and an
// unknown name is logged and skipped.
std::vector<uint32_t> ResolveStreams(Session& s, const std::vector<std::string>& names)
{
    std::vector<uint32_t> values;
    std::lock_guard lock(s.m);
    for (const std::string& name : names) {
        uint32_t v = 0;
        if (name == "all") {
            for (uint32_t w : s.wanted)
                values.push_back(w);
        } else if (StreamIDBase::GetStreamIdFromString(name, v, -1)) {
            values.push_back(v);
        } else if (StreamIDBase::GetStreamTypeFromString(name, v)) {
            for (uint32_t w : s.wanted)
                if (StreamIDBase::GetStreamType(w) == StreamIDBase::GetStreamType(v))
                    values.push_back(w);
        } else {
            s.Log(3, "stream_stops: unknown stream " + name);
        }
    }
    return values;
}

// Events that wait for a request are left out here and queued by ScheduleRequestedEvents. Times
// are offsets from startTime, so events keep their spacing however late this runs. The lambda
// copies e but refers to s, which must outlive the queue.
void ScheduleTimedEvents(Session& s)
{
    Clock::time_point start;
    {
        std::lock_guard lock(s.m);
        start = s.startTime;
    }
    for (const EventSpec& e : s.hw->Spec().events)
        if (e.onRequest.empty())
            s.PostAt(start + s.hw->Scaled(e.at), [&s, e] { ApplyTimedEvent(s, e); });
}

void ScheduleRequestedEvents(Session& s, const std::string& operation)
{
    // Here e.at is a delay counted from the request, not an offset from the session start.
    for (const EventSpec& e : s.hw->Spec().events)
        if (e.onRequest == operation)
            s.Post(e.at, [&s, e] { ApplyTimedEvent(s, e); });
}

namespace {

void StreamStops(Session& s, const EventSpec& e)
{
    // Resolved before the lock below, because ResolveStreams takes s.m too.
    const auto values = ResolveStreams(s, e.streams);
    const bool removed = e.how == "removed";
    {
        std::lock_guard lock(s.m);
        for (uint32_t v : values) {
            // "removed" puts the streams in suppressed, which takes effect through Reconcile. The
            // other ways leave them in place and only record how their data stops, and any word
            // but "empty" or "nan" counts as Absent.
            if (removed)
                s.suppressed.insert(v);
            else
                s.stopped[v] = e.how == "empty" ? ChannelSpec::Stop::Empty
                    : e.how == "nan"           ? ChannelSpec::Stop::NaN
                                               : ChannelSpec::Stop::Absent;
        }
    }
    s.Log(3, "Streams stopped (" + e.how + "): " + std::to_string(values.size()));
    if (removed)
        s.Reconcile();
    // A negative duration means the streams stay stopped for good.
    if (e.forS < 0)
        return;
    Session* session = &s;
    // The resolved values are captured, not the names, so the same streams resume even if s.wanted
    // has changed by then. Erasing from both containers is harmless, since a value missing from
    // one is simply ignored.
    s.Post(e.forS, [session, values, removed] {
        {
            std::lock_guard lock(session->m);
            for (uint32_t v : values) {
                session->suppressed.erase(v);
                session->stopped.erase(v);
            }
        }
        session->Log(2, "Streams resumed: " + std::to_string(values.size()));
        if (removed)
            session->Reconcile();
    });
}

// Streams named in a script: stream names, type names (every number of that type the
// cards provide) or "all" (every stream wanted now).
std::vector<uint32_t> NamedStreams(Session& s, const std::vector<std::string>& names)
{
    std::vector<uint32_t> values;
    for (const std::string& name : names) {
        uint32_t v = 0;
        // Only type names are expanded below. "all", single streams and unknown names go to
        // ResolveStreams, which also logs the unknown ones. It locks s.m, so this function takes
        // the lock only after this branch.
        if (name == "all" || !StreamIDBase::GetStreamTypeFromString(name, v)) {
            for (uint32_t w : ResolveStreams(s, {name}))
                values.push_back(w);
            continue;
        }
        const uint32_t type = StreamIDBase::GetBaseStreamType(v);
        std::lock_guard lock(s.m);
        std::lock_guard hwLock(s.hw->mutex);
        // Types up to 28 belong to sensors, so one stream is built per sensor still present. Other
        // types have no such list: numbers 1 to 1536 are probed and those PeripheralStream accepts
        // are kept. Unlike ResolveStreams, this finds streams not wanted yet, which add_channel
        // needs.
        if (type <= 28) {
            for (const auto& [n, sensor] : s.hw->sensors)
                if (!sensor.removed)
                    values.push_back(s.SensorStream(n, type));
        } else {
            for (int n = 1; n <= 16 * 96; ++n)
                if (uint32_t w = 0; s.PeripheralStream(type, n, w))
                    values.push_back(w);
        }
    }
    return values;
}

void SwitchStreams(Session& s, const EventSpec& e, bool on)
{
    const auto values = NamedStreams(s, e.streams);
    {
        std::lock_guard lock(s.m);
        for (uint32_t v : values) {
            if (on)
                s.wanted.insert(v);
            else
                s.wanted.erase(v);
        }
    }
    // s.wanted only says what should run; Reconcile acts on the change, and is called once s.m is
    // free.
    s.Reconcile();
}

// Re-plugs a sensor into another location of its helmet, as an operator moving it
// between two localisations would; the library's location table follows.
void SensorMoved(Session& s, const EventSpec& e)
{
    std::string problem, from;
    int displaced = 0;
    {
        std::lock_guard lock(s.hw->mutex);
        // An empty result means success. The call also fills in the old location and the number of
        // a sensor that had to give way, with 0 for none.
        problem = s.hw->MoveSensor(e.sensor, e.location, from, displaced);
    }
    if (!problem.empty()) {
        s.Log(3, "sensor_moved: " + problem);
        return;
    }
    // A move to the place the sensor already has is no change, so nothing is logged or announced.
    if (from == e.location)
        return;
    s.Log(2, "Sensor " + std::to_string(e.sensor) + " moved from " + from + " to " + e.location
            + (displaced ? ", sensor " + std::to_string(displaced) + " unplugged" : std::string()));
    s.SensorsChanged();
}

} // namespace

// Expects to be called without s.m or the hardware mutex held, as the branches lock them. An event
// that falls due while the session is not connected is dropped, not postponed, and an unknown kind
// does nothing.
void ApplyTimedEvent(Session& s, const EventSpec& e)
{
    if (!s.Connected())
        return;
    if (e.kind == "chassis_lost") {
        s.LoseChassis(ChassisDisconnectReason::ConnectionError, s.hw->Scaled(e.downS), false);
    } else if (e.kind == "stream_stops") {
        StreamStops(s, e);
    } else if (e.kind == "sensor_fails") {
        bool changed = false;
        {
            std::lock_guard lock(s.hw->mutex);
            if (SimSensor* sensor = s.hw->FindSensor(e.sensor)) {
                sensor->steps.clear();
                // Status 6 is the stored counterpart of the SensorStatus::Error reported below. An
                // unknown sensor leaves changed false, so no handler hears of it.
                sensor->entry.statusCode = 6;
                sensor->entry.failureCode = e.code;
                s.hw->ClearFields(*sensor);
                changed = true;
            }
        }
        if (changed) {
            s.Log(4, "Sensor " + std::to_string(e.sensor) + " failed with code " + std::to_string(e.code));
            // Plain copies let the callbacks capture values instead of a reference to e.
            const int n = e.sensor;
            const uint32_t code = e.code;
            s.Call([n](CallbackHandler& h) { h.SensorStatusChanged(n, SensorStatus::Error); });
            s.Call([n, code](CallbackHandler& h) { h.SensorError(n, code); });
            s.SensorsChanged();
        }
    } else if (e.kind == "field_out_of_range") {
        bool changed = false;
        {
            std::lock_guard lock(s.hw->mutex);
            SimSensor* sensor = s.hw->FindSensor(e.sensor);
            // Only a sensor in status 5 drops back to 3, reported as Started. Running the event
            // twice therefore announces it once, as the second run finds status 3.
            if (sensor && sensor->entry.statusCode == 5) {
                sensor->steps.clear();
                sensor->entry.statusCode = 3;
                s.hw->ClearFields(*sensor);
                changed = true;
            }
        }
        if (changed) {
            const int n = e.sensor;
            s.Log(3, "Sensor " + std::to_string(n) + ": field out of range");
            s.Call([n](CallbackHandler& h) { h.SensorStatusChanged(n, SensorStatus::Started); });
            s.SensorsChanged();
        }
    } else if (e.kind == "sensor_removed") {
        bool found = false;
        {
            std::lock_guard lock(s.hw->mutex);
            if (SimSensor* sensor = s.hw->FindSensor(e.sensor)) {
                // The sensor stays in the map and is only flagged, so code that walks the sensors
                // has to test removed, as NamedStreams does.
                sensor->removed = true;
                sensor->steps.clear();
                found = true;
            }
        }
        if (!found)
            return;
        {
            std::lock_guard lock(s.m);
            // For each wanted stream of a sensor type, the value this sensor would have for that
            // type is rebuilt and compared. erase returns the next iterator, so the loop advances
            // by hand only when it keeps an entry.
            for (auto it = s.wanted.begin(); it != s.wanted.end();) {
                const uint32_t base = StreamIDBase::GetBaseStreamType(*it);
                if (base <= 28 && *it == s.SensorStream(e.sensor, base))
                    it = s.wanted.erase(it);
                else
                    ++it;
            }
        }
        s.Reconcile();
        const int n = e.sensor;
        s.Call([n](CallbackHandler& h) { h.SensorRemoved(n); });
        s.SensorsChanged();
    } else if (e.kind == "sensor_moved") {
        SensorMoved(s, e);
    } else if (e.kind == "helmet_added") {
        const int slot = e.slot;
        {
            std::lock_guard lock(s.hw->mutex);
            // Slots count from 1 across all chassis, 16 to each: slot 18 gives chassis index 1 and
            // slot index 1. Slot 0 would wrap to a huge index, but the check below rejects it
            // before anything is read.
            const size_t c = size_t(slot - 1) / 16, i = size_t(slot - 1) % 16;
            if (slot < 1 || c >= s.hw->config.chassis.size() || i >= s.hw->config.chassis[c].slots.size())
                return;
            auto& record = s.hw->config.chassis[c].slots[i];
            if (e.added)
                record.helmet = std::make_shared<HelmetInfo>(e.helmet.value_or(HelmetInfo{0x64ad, "H64", "1.0"}));
            else
                record.helmet.reset();
        }
        const bool added = e.added;
        s.Call([slot, added](CallbackHandler& h) { h.HelmetAdded(slot, added); });
    } else if (e.kind == "rename_channel") {
        uint32_t v = 0;
        if (!StreamIDBase::GetStreamIdFromString(e.stream, v, -1)) {
            s.Log(3, "rename_channel: unknown stream " + e.stream);
            return;
        }
        StreamID id;
        {
            std::lock_guard lock(s.m);
            // The name is kept even for a stream that is not announced. In that case the callback
            // gets an id made on the spot instead of the announced one.
            s.alternateNames[v] = e.name;
            auto it = s.announced.find(v);
            if (it != s.announced.end()) {
                it->second.nameText = e.name;
                it->second.nameTextDefault = false;
                id = it->second;
            } else {
                id = s.MakeStreamId(v);
            }
        }
        const std::string name = e.name;
        s.Call([&id, &name](CallbackHandler& h) { h.AlternateChannelNameChanged(id, name); });
    } else if (e.kind == "add_channel") {
        SwitchStreams(s, e, true);
    } else if (e.kind == "remove_channel") {
        SwitchStreams(s, e, false);
    } else if (e.kind == "chassis_config") {
        {
            std::lock_guard lock(s.m);
            s.configReported = true;
        }
        s.Call([](CallbackHandler& h) { h.HaveChassisConfig(); });
    } else if (e.kind == "log_lines") {
        s.manager->DeliverConcurrently(e.lines, e.threads);
    } else if (e.kind == "reconfigure") {
        {
            std::lock_guard lock(s.hw->mutex);
            auto& chassis = s.hw->config.chassis;
            // Chassis and slot are separate indices from 0 here, unlike the running number of
            // helmet_added: chassis 1, slot 1 is slot 18 there.
            if (e.chassis < 0 || size_t(e.chassis) >= chassis.size() || e.slot < 0 || e.slot >= 16)
                return;
            auto& slots = chassis[size_t(e.chassis)].slots;
            // The list grows to reach the slot, and skipped places get default records. It never
            // shrinks.
            if (size_t(e.slot) >= slots.size())
                slots.resize(size_t(e.slot) + 1);
            auto& record = slots[size_t(e.slot)];
            record.cardType = e.card;
            record.serial = e.serial;
            // Card type 0 marks an empty slot, with status 0 and no config.
            record.status = e.card == 0 ? 0 : 1;
            record.config = e.card == 9 ? std::make_shared<VantrelPeripheralDriverConfig>()
                : e.card == 0           ? nullptr
                                        : std::make_shared<VantrelSlotConfig>();
            // Only card types 3 and 9 keep a helmet; putting another card in the slot drops it.
            if (e.card != 3 && e.card != 9)
                record.helmet.reset();
            // The numbering depends on the slots just changed, so it is rebuilt under the same
            // lock. The new layout is set before HaveChassisConfig, so that handlers do not meet
            // the old one.
            s.hw->RebuildNumbering();
        }
        Numbering::SetProcessLayout(s.hw->GetNumbering());
        s.Call([](CallbackHandler& h) { h.HaveChassisConfig(); });
    }
}

} // namespace Vantrel::Sim
