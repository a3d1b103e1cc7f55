/*
 * Holds the state of one simulated system and moves it forward on demand: no thread runs here, and
 * IsUp and Advance catch up with the time they are given. The constructor copies the specification
 * into configuration records, then derives the numbering and the sensors from them. Random offsets
 * and placements come from hashes of the seed and the sensor number, so they can be recomputed at
 * will. Sensors change status through queued timed steps, which Advance turns into events for the
 * caller. Callers hold the hardware mutex around the mutable state; only the numbering has a lock
 * of its own.
 */
#include "Hardware.h"

#include "Random.h"

#include "vantrel/GeoParser.h"
#include "vantrel/VantrelUtils.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Sim {

// A zero vector comes back unchanged instead of being divided by zero.
Vec3 Normalize(const Vec3& v)
{
    const double n = std::sqrt(Dot(v, v));
    return n > 0 ? Vec3{v[0] / n, v[1] / n, v[2] / n} : v;
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

namespace {

// Rotates v about a random axis by a normal angle of the given spread (radians).
Vec3 Tilt(const Vec3& v, double angleSigma, uint64_t h)
{
    if (angleSigma <= 0)
        return v;
    // The draws depend only on h, so the same h gives the same axis and angle each time.
    Vec3 axis = Normalize({Normal(Hash(h, 1)), Normal(Hash(h, 2)), Normal(Hash(h, 3))});
    const double angle = angleSigma * Normal(Hash(h, 4));
    const double c = std::cos(angle), s = std::sin(angle);
    const Vec3 cr = Cross(axis, v);
    const double d = Dot(axis, v);
    // Rodrigues' rotation formula, which keeps the length of v only because the axis was
    // normalized.
    return {v[0] * c + cr[0] * s + axis[0] * d * (1 - c), v[1] * c + cr[1] * s + axis[1] * d * (1 - c),
        v[2] * c + cr[2] * s + axis[2] * d * (1 - c)};
}

} // namespace

Hardware::Hardware(const SystemSpec& spec, uint64_t seed, double speed, std::string helmetScanDir)
    : m_spec(spec)
    , m_seed(Hash(seed, std::hash<std::string>{}(spec.address)))
    , m_speed(speed)
    , m_helmetScanDir(std::move(helmetScanDir))
{
    name = spec.name;
    for (const auto& e : spec.events)
        m_hasRequestedEvents = m_hasRequestedEvents || !e.onRequest.empty();
    for (const auto& c : spec.chassis) {
        ChassisInfo chassis;
        chassis.serial = c.serial;
        chassis.version = c.version;
        chassis.databaseReadOnly = c.databaseReadOnly;
        for (const auto& s : c.slots) {
            SlotInfo slot;
            slot.cardType = s.card;
            slot.serial = s.serial;
            slot.status = s.status;
            slot.version = s.version;
            slot.availableVersion = s.available;
            // The config type follows the card: card 9 gets the driver config with its breakout
            // board, other cards a plain one, and card 0 (no further setup) none.
            if (s.card == 9) {
                auto pd = std::make_shared<VantrelPeripheralDriverConfig>();
                pd->hasBreakoutBoard = s.breakoutBoard.has_value();
                pd->breakoutBoardSerial = s.breakoutBoard.value_or(0);
                slot.config = pd;
            } else if (s.card != 0) {
                slot.config = std::make_shared<VantrelSlotConfig>();
            }
            // Helmets on other card types are dropped, in line with HelmetAt, which accepts the
            // same two types.
            if (s.helmet && (s.card == 3 || s.card == 9))
                slot.helmet = std::make_shared<HelmetInfo>(*s.helmet);
            chassis.slots.push_back(std::move(slot));
        }
        config.chassis.push_back(std::move(chassis));
    }
    // Both calls read the config filled above, so they must come after the loop.
    RebuildNumbering();
    BuildSensors();
}

// Publishes a new immutable layout instead of editing the current one. A reader that already took
// a pointer from GetNumbering keeps a consistent old layout.
void Hardware::RebuildNumbering()
{
    std::vector<std::vector<int>> cards;
    for (const auto& c : config.chassis) {
        cards.emplace_back();
        for (const auto& s : c.slots)
            cards.back().push_back(s.cardType);
    }
    auto layout = std::make_shared<const Numbering>(cards);
    std::lock_guard lock(m_numberingMutex);
    m_numbering = std::move(layout);
}

std::shared_ptr<const Numbering> Hardware::GetNumbering() const
{
    std::lock_guard lock(m_numberingMutex);
    return m_numbering;
}

Clock::duration Hardware::Scaled(double nominalSeconds) const
{
    // Hand-edited times can be absurd. Three years is as good as never for a
    // simulated system, and a larger figure would overflow the clock's ticks (or
    // the time point that it is added to).
    constexpr double kLongestSeconds = 1e8;
    // At speed 4, a nominal 10 s becomes 2.5 s. Negative times stay negative, down to the same
    // limit.
    const double seconds = std::clamp(nominalSeconds / m_speed, -kLongestSeconds, kLongestSeconds);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

Clock::duration Hardware::Spread(double nominalSeconds, int sensor)
{
    // The counter makes repeated calls for one sensor differ, so results depend on the order of
    // calls. It also means that the caller must hold the mutex.
    const double factor = 0.75 + 0.5 * Uniform(Hash(m_seed, 0x5eed, uint64_t(sensor), ++commandCounter));
    return Scaled(nominalSeconds * factor);
}

// Slot numbers start at 1 and count 16 per chassis: chassis index 1, slot index 2 gives 19.
// Returns -1 when there is no helmet.
int Hardware::FirstHelmetSlot() const
{
    for (size_t c = 0; c < config.chassis.size(); ++c)
        for (size_t s = 0; s < config.chassis[c].slots.size(); ++s)
            if (config.chassis[c].slots[s].helmet)
                return int(16 * c + s + 1);
    return -1;
}

// Inverts the numbering of FirstHelmetSlot: 19 gives chassis index 1, slot index 2. Its -1 for no
// helmet is rejected here and yields null, so the two calls can be chained.
std::shared_ptr<HelmetInfo> Hardware::HelmetAt(int slotNumber) const
{
    if (slotNumber < 1)
        return nullptr;
    const size_t c = size_t(slotNumber - 1) / 16, s = size_t(slotNumber - 1) % 16;
    if (c >= config.chassis.size() || s >= config.chassis[c].slots.size())
        return nullptr;
    const auto& slot = config.chassis[c].slots[s];
    if (slot.cardType != 3 && slot.cardType != 9)
        return nullptr;
    return slot.helmet;
}

void Hardware::BuildSensors()
{
    const int helmetSlot = FirstHelmetSlot();
    std::shared_ptr<HelmetInfo> helmet = HelmetAt(helmetSlot);
    GeoParser geometry(helmet ? helmet->type : std::string(), helmet ? helmet->version : std::string());
    const auto plug = EffectivePlugMap(m_spec, geometry);
    std::map<std::string, const HelmetLocation*> byName;
    // The map points into the geometry's locations, so geometry has to outlive it.
    for (const auto& loc : geometry.GetLocations())
        byName[loc.name] = &loc;

    const auto& sig = m_spec.signal;
    for (size_t c = 0; c < m_spec.chassis.size(); ++c) {
        const auto& slots = m_spec.chassis[c].slots;
        for (size_t s = 0; s < slots.size(); ++s) {
            if (slots[s].card != 2)
                continue;
            for (size_t p = 0; p < slots[s].sensors.size(); ++p) {
                const auto& spec = slots[s].sensors[p];
                SimSensor sensor;
                // Each chassis spans 64 numbers and each slot 4: chassis index 1, slot index 2,
                // position 3 gives 64 + 8 + 3 + 1 = 76. Numbers stay distinct only with at most 4
                // sensors per slot and 16 slots per chassis.
                sensor.number = int(64 * c + 4 * s + p + 1);
                sensor.chassis = int(c);
                sensor.slot = int(s);
                sensor.entry.sensorId = spec.id;
                sensor.entry.statusCode = spec.initial;
                sensor.entry.axisMode = spec.axisMode;
                sensor.entry.operatingMode = spec.operatingMode;
                // PlaceSensor derives the same hash, so the sub-indices must not overlap: 10 to 12
                // here, 20 to 22 and 30 to 31 there.
                const uint64_t h = Hash(m_seed, 0x9e0, uint64_t(sensor.number));
                for (int k = 0; k < 3; ++k)
                    sensor.staticField[k] = sig.uncompensatedOffset * Normal(Hash(h, 10 + k));
                auto it = plug.find(sensor.number);
                const HelmetLocation* loc = nullptr;
                if (it != plug.end()) {
                    auto l = byName.find(it->second);
                    if (l != byName.end())
                        loc = l->second;
                    // Recorded even if the helmet has no such location; the sensor is then placed
                    // on the ring.
                    sensor.location = it->second;
                }
                PlaceSensor(sensor, loc);
                sensors[sensor.number] = sensor;
            }
        }
    }
    if (helmetSlot > 0) {
        auto& map = plugMaps[helmetSlot];
        // The plug map may name sensors that the specification does not contain; those are left
        // out.
        for (const auto& [number, location] : plug)
            if (sensors.count(number))
                map[location] = number;
    }
}

// Jitter and tilt depend on the sensor and not on the location, so a sensor carries the same
// placement error wherever it is plugged, and moving it back restores its earlier position.
void Hardware::PlaceSensor(SimSensor& sensor, const HelmetLocation* loc) const
{
    const auto& sig = m_spec.signal;
    const uint64_t h = Hash(m_seed, 0x9e0, uint64_t(sensor.number));
    if (loc) {
        const double j = sig.positionJitter;
        sensor.position = {loc->x + j * Normal(Hash(h, 20)), loc->y + j * Normal(Hash(h, 21)),
            loc->z + j * Normal(Hash(h, 22))};
        const double tilt = sig.directionJitterDeg * 3.14159265358979 / 180.0;
        const Vec3 z = Normalize(Tilt(loc->zAxis, tilt, Hash(h, 30)));
        Vec3 y = Tilt(loc->yAxis, tilt, Hash(h, 31));
        // The two axes were tilted independently and are no longer perpendicular. Taking out the
        // part of y along z restores that, so the cross product below is a unit vector.
        y = Normalize({y[0] - Dot(y, z) * z[0], y[1] - Dot(y, z) * z[1], y[2] - Dot(y, z) * z[2]});
        sensor.zDir = z;
        sensor.yDir = y;
        sensor.xDir = Cross(y, z);
    } else {
        // Not plugged into a known location: a place on a ring below the helmet.
        const double a = 0.1 * sensor.number;
        sensor.position = {0.12 * std::sin(a), 0.12 * std::cos(a), -0.06};
        sensor.zDir = Normalize({std::sin(a), std::cos(a), 0.0});
        sensor.yDir = {0.0, 0.0, 1.0};
        sensor.xDir = Cross(sensor.yDir, sensor.zDir);
    }
}

// An empty return means success. On failure nothing has moved, and from and displaced may be used
// only after success.
std::string Hardware::MoveSensor(int number, const std::string& location, std::string& from, int& displaced)
{
    displaced = 0;
    SimSensor* sensor = FindSensor(number);
    for (auto& [slot, map] : plugMaps) {
        auto held = std::find_if(map.begin(), map.end(), [number](const auto& e) { return e.second == number; });
        const auto helmet = HelmetAt(slot);
        if (held == map.end() || !sensor || !helmet)
            continue;
        const GeoParser geometry(helmet->type, helmet->version);
        const auto& locations = geometry.GetLocations();
        const auto target = std::find_if(
            locations.begin(), locations.end(), [&location](const HelmetLocation& l) { return l.name == location; });
        if (target == locations.end())
            return "location " + location + " is not a location of helmet " + helmet->type;
        from = held->first;
        // Moving a sensor to where it already sits succeeds without displacing anything.
        if (from == location)
            return {};
        // The erase invalidates held, which is why from was copied before it.
        map.erase(held);
        // The sensor that held the location is pulled out and left unplugged, not swapped in.
        if (auto taken = map.find(location); taken != map.end()) {
            displaced = taken->second;
            // A removed sensor is not found here; its number is still reported as displaced and
            // its map entry is overwritten below.
            if (SimSensor* other = FindSensor(displaced)) {
                other->location.clear();
                PlaceSensor(*other, nullptr);
            }
        }
        map[location] = number;
        sensor->location = location;
        PlaceSensor(*sensor, &*target);
        return {};
    }
    return "sensor " + std::to_string(number) + " is not plugged into a helmet";
}

// Applies the power transitions that are due by now. The system counts as up while it is still
// starting.
bool Hardware::IsUp(Clock::time_point now)
{
    switch (m_power) {
    case Power::Up: return true;
    case Power::Off: return false;
    case Power::Down:
        if (now < m_downUntil)
            return false;
        if (m_rebootStages) {
            m_power = Power::Starting;
            // Counted from the end of the down time and not from this call, so rare polling does
            // not stretch the reboot. With down until 10 s and 5 s of starting, a first poll at 12
            // s finds it starting until 15 s, and one at 16 s finds it up.
            m_startingUntil = m_downUntil + Scaled(m_spec.durations.rebootStarting);
            return now >= m_startingUntil ? (m_power = Power::Up, true) : true;
        }
        m_power = Power::Up;
        return true;
    case Power::Starting:
        if (now >= m_startingUntil)
            m_power = Power::Up;
        return true;
    }
    return true;
}

std::optional<DeviceInfoStruct> Hardware::DiscoveryRow(Clock::time_point now)
{
    // Must run before the status below is chosen, since it may change m_power.
    if (!IsUp(now))
        return std::nullopt;
    DeviceInfoStruct row;
    row.name = name;
    row.address = m_spec.address;
    row.serial = config.chassis.empty() ? 0 : config.chassis[0].serial;
    row.numChassis = uint32_t(config.chassis.size());
    row.version = config.chassis.empty() ? std::string() : config.chassis[0].version;
    row.status = m_power == Power::Starting ? 1 : m_spec.status;
    return row;
}

void Hardware::TakeDown(Clock::time_point until, bool rebootStages)
{
    m_power = Power::Down;
    m_downUntil = until;
    m_rebootStages = rebootStages;
    if (rebootStages) {
        // A reboot applies what was installed.
        for (uint32_t key : firmwarePending) {
            // The key packs the chassis index above bit 24 and the slot index below: 0x01000002 is
            // chassis 1, slot 2. Keys outside the configuration are skipped.
            const size_t c = key >> 24, s = key & 0xFFFFFF;
            if (c < config.chassis.size() && s < config.chassis[c].slots.size()) {
                auto& slot = config.chassis[c].slots[s];
                slot.version = slot.availableVersion;
            }
        }
        firmwarePending.clear();
        if (updatePending) {
            updatePending = false;
            updateNeedsCommit = true;
        }
        localizing = false;
        hpiReady = false;
    }
}

void Hardware::PowerOff()
{
    // Passing false leaves pending firmware and updates pending.
    TakeDown(Clock::now(), false);
    if (m_spec.powerOnAfterS >= 0) {
        m_downUntil = Clock::now() + Scaled(m_spec.powerOnAfterS);
        // Set after TakeDown, so power-on passes through the starting stage without TakeDown's
        // reboot work.
        m_rebootStages = true;
    } else {
        m_power = Power::Off;
    }
}

SimSensor* Hardware::FindSensor(int number)
{
    auto it = sensors.find(number);
    // Removed sensors stay in the map but count as absent for lookups.
    return it == sensors.end() || it->second.removed ? nullptr : &it->second;
}

SimSensor* Hardware::FindSensorById(const std::string& idText)
{
    for (auto& [n, s] : sensors)
        if (!s.removed && VantrelUtils::SensorIdToText(s.entry.sensorId) == idText)
            return &s;
    return nullptr;
}

SensorMap Hardware::SensorConfig() const
{
    SensorMap map;
    for (const auto& [n, s] : sensors)
        if (!s.removed)
            map[uint32_t(n)] = s.entry;
    return map;
}

void Hardware::ClearFields(SimSensor& s)
{
    s.entry.fieldsValid = false;
    s.entry.bxField = s.entry.byField = s.entry.bzField = 0.0;
}

// Applies all steps that are due and returns their events, grouped by sensor number and not sorted
// by time across sensors. Each queue must be in time order, because the loop stops at the first
// step that is not yet due.
std::vector<HardwareEvent> Hardware::Advance(Clock::time_point now)
{
    std::vector<HardwareEvent> events;
    IsUp(now);
    for (auto& [number, s] : sensors) {
        while (!s.removed && !s.steps.empty() && s.steps.front().at <= now) {
            // Copied, because pop_front destroys the queued element.
            const SimSensor::Step step = s.steps.front();
            s.steps.pop_front();
            if (step.axisMode >= 0) {
                s.entry.axisMode = step.axisMode;
                // Carries the status from before this step; a status change in the same step
                // follows as its own event.
                events.push_back({HardwareEvent::Kind::AxisMode, number, s.entry.statusCode, 0});
            }
            if (step.status < 0)
                continue;
            s.entry.statusCode = step.status;
            switch (step.status) {
            case 4:
                s.compensationStart = step.at;
                // The finished step is already off the queue, so front is the next one: a start at
                // 10 s with the next step at 14 s gives a window of 10 to 14 s. Without a next
                // step the window is empty.
                s.compensationEnd = s.steps.empty() ? step.at : s.steps.front().at;
                break;
            case 5:
                s.entry.fieldsValid = true;
                // Tesla to nanotesla: 2.5e-8 T is reported as 25.
                s.entry.bxField = s.staticField[0] * 1e9;
                s.entry.byField = s.staticField[1] * 1e9;
                s.entry.bzField = s.staticField[2] * 1e9;
                break;
            default:
                ClearFields(s);
                break;
            }
            // A failure code survives only with status 6. It is cleared before the event below
            // copies it.
            if (step.status != 6)
                s.entry.failureCode = 0;
            events.push_back({HardwareEvent::Kind::Status, number, step.status, s.entry.failureCode});
        }
    }
    return events;
}

// Uses are counted per operation name, and only the first entry with that name is considered. With
// times at 2, the first two calls fail and later ones get null; a negative value fails without
// limit. The pointer refers into m_spec, so it is valid only while this object lives.
const FailureSpec* Hardware::TakeFailure(const std::string& op)
{
    for (const auto& f : m_spec.failures) {
        if (f.op != op)
            continue;
        int& used = m_failureUses[op];
        if (f.times >= 0 && used >= f.times)
            return nullptr;
        ++used;
        return &f;
    }
    return nullptr;
}

} // namespace Vantrel::Sim
