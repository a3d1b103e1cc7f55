/*
 * Turns a JSON configuration text into a SimConfig, or into an error text when a value cannot be
 * used. ParseConfig parses the text, checks its strings and hands the root object to an
 * ObjectReader, and nested objects get readers of their own that share one warnings list. Signal,
 * durations, events and failures at the top level are read first into a default SystemSpec, which
 * each system copies and then overrides. Errors are thrown at whatever depth they occur and become
 * result.error in ParseConfig. Geometries do not end up in the result but are registered with
 * GeoParser while reading.
 */
#include "SimConfig.h"

#include "DefaultConfig.h"
#include "Random.h"
#include "fiff/BidsJson.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace Vantrel::Sim {

namespace {

using json = nlohmann::json;

// 36^6 is 2176782336, which still fits in 32 bits (at most 4294967295), so an id below the limit
// can be narrowed to uint32_t without loss. The u suffixes matter, since the product would
// overflow a signed int.
constexpr uint32_t kIdLimit = 36u * 36u * 36u * 36u * 36u * 36u;

// Carries a finished message, usually led by the JSON path of the faulty value. It is thrown from
// any nesting level and caught in ParseConfig, which copies the text into result.error.
struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Walks one JSON object: typed reads of known keys, a warning for every other key.
class ObjectReader {
public:
    // Keeps references to the object and the warnings list, so the parsed document and the list
    // must both outlive the reader. Refusing a non-object here lets the other methods use key
    // lookup without checking the type again.
    ObjectReader(const json& object, std::string path, std::vector<std::string>& warnings)
        : m_object(object), m_path(std::move(path)), m_warnings(warnings)
    {
        if (!m_object.is_object())
            throw ConfigError(m_path + " must be an object");
    }
    ~ObjectReader() = default;

    // Call it after the last read. A key counts as known once Find has asked for it, so a call
    // made earlier would warn about keys that are read later.
    void WarnUnknown(std::initializer_list<const char*> alsoKnown = {})
    {
        for (const char* k : alsoKnown)
            m_seen.insert(k);
        for (auto it = m_object.begin(); it != m_object.end(); ++it)
            if (!m_seen.count(it.key()))
                m_warnings.push_back("unknown key " + m_path + "." + it.key());
    }

    // Marks the key as known even when it is absent, and returns null for an absent key. The typed
    // reads go through here, which is why a missing key leaves their output at its previous value
    // and that value acts as the default.
    const json* Find(const char* key)
    {
        m_seen.insert(key);
        auto it = m_object.find(key);
        return it == m_object.end() ? nullptr : &*it;
    }

    std::string Path(const char* key) const { return m_path + "." + key; }

    // Stores the number at the key in out, or leaves out alone when the key is absent. For an
    // integer T a real is accepted and truncated, so 2.7 is stored as 2, while a value outside the
    // range of T is an error that states the limits.
    template <typename T>
    void Number(const char* key, T& out)
    {
        if (const json* v = Find(key)) {
            if (!v->is_number())
                throw ConfigError(Path(key) + " must be a number");
            const double d = v->get<double>();
            if (!std::isfinite(d))
                throw ConfigError(Path(key) + " must be finite");
            if constexpr (std::is_integral_v<T>) {
                if (!Holds<T>(*v))
                    throw ConfigError(Path(key) + " must be a number from "
                        + std::to_string(std::numeric_limits<T>::min()) + " to "
                        + std::to_string(std::numeric_limits<T>::max()));
            }
            // Reads the JSON value again instead of using d. A double holds integers exactly only
            // up to 2^53, so a large 64-bit seed taken from d could be rounded.
            out = v->get<T>();
        }
    }
    // Whether the integer type T holds the number (a real truncated toward zero):
    // converting one it does not hold would be undefined or wrap around.
    template <typename T>
    static bool Holds(const json& v)
    {
        // Tested before the signed case because nlohmann also reports unsigned numbers as
        // integers. Comparing as integers keeps the limits exact: for uint32_t, 4294967295 is held
        // and 4294967296 is not.
        if (v.is_number_unsigned())
            return std::in_range<T>(v.get<uint64_t>());
        if (v.is_number_integer())
            return std::in_range<T>(v.get<int64_t>());
        // [min, 2^digits): both ends are exact doubles, unlike the max of a 64-bit type.
        const double whole = std::trunc(v.get<double>());
        // For int, digits is 31, so the upper bound is 2^31: 2147483647.9 truncates to 2147483647
        // and is held, 2147483648.0 is not. For an unsigned type -0.5 truncates to zero and is
        // held, while -1.0 is refused.
        return whole >= static_cast<double>(std::numeric_limits<T>::min())
            && whole < std::ldexp(1.0, std::numeric_limits<T>::digits);
    }
    void Bool(const char* key, bool& out)
    {
        if (const json* v = Find(key)) {
            if (!v->is_boolean())
                throw ConfigError(Path(key) + " must be true or false");
            out = v->get<bool>();
        }
    }
    void String(const char* key, std::string& out)
    {
        if (const json* v = Find(key)) {
            if (!v->is_string())
                throw ConfigError(Path(key) + " must be a string");
            out = v->get<std::string>();
        }
    }
    // A text that must be one of `allowed`; an absent key keeps the default, which is checked too.
    void Choice(const char* key, std::string& out, const std::set<std::string>& allowed)
    {
        // String leaves out untouched for an absent key, so a default that is not in the allowed
        // set makes the key mandatory. An event's kind and a failure's op start out empty and rely
        // on this.
        String(key, out);
        if (!allowed.count(out))
            throw ConfigError(Path(key) + " \"" + out + "\" is unknown");
    }
    // A serial: a number or a text "0x..." / decimal.
    void Serial(const char* key, uint64_t& out)
    {
        if (const json* v = Find(key))
            out = ParseSerial(*v, Path(key));
    }
    // Static, so that a value can be parsed without an output variable that already holds a
    // number, as for the optional breakout board. A real number such as 5.0 is refused, since only
    // unsigned integers and texts are considered.
    static uint64_t ParseSerial(const json& v, const std::string& path)
    {
        if (v.is_number_unsigned())
            return v.get<uint64_t>();
        if (v.is_string()) {
            const std::string s = v.get<std::string>();
            try {
                size_t used = 0;
                // Base 0 takes the base from the prefix, so "0x1F" gives 31. For "12ab" the
                // conversion stops after 2 of 4 characters, used differs from the size, and
                // control falls through to the error below. Exceptions for texts without digits or
                // out of range are swallowed to end at the same error.
                const uint64_t value = std::stoull(s, &used, 0);
                if (used == s.size())
                    return value;
            } catch (const std::exception&) {
            }
        }
        throw ConfigError(path + " must be a non-negative number or a \"0x\" text");
    }

private:
    // A reference into the document that ParseConfig holds for the whole read; it is not a copy.
    const json& m_object;
    std::string m_path;
    // The list of the whole result, shared by all nested readers, so warnings appear in the order
    // in which objects finish reading.
    std::vector<std::string>& m_warnings;
    // Keys asked for so far, whether or not the object holds them. WarnUnknown reports the
    // object's keys that are not in here.
    std::set<std::string> m_seen;
};

// Dereferences v at once, so callers first check that Find did not return null. The result refers
// to the same element in the document and stays valid as long as that does.
const json& ArrayAt(const json* v, const std::string& path)
{
    if (!v->is_array())
        throw ConfigError(path + " must be an array");
    return *v;
}

// Index 0 under "$.systems" gives "$.systems[0]". Reader paths and PathText share this form, so
// messages from both look alike.
std::string ElementPath(const std::string& path, size_t index)
{
    return path + "[" + std::to_string(index) + "]";
}

// The numbers of the sensors the system's sensor cards hold, in chassis, slot and port order.
std::vector<int> SensorNumbers(const SystemSpec& spec)
{
    // The number is 64 * chassis + 4 * slot + port + 1, all counted from zero, so chassis 1, slot
    // 2, port 3 gives 64 + 8 + 3 + 1 = 76. Numbers are unique because ParseSystem allows at most
    // 16 slots with 4 sensors each, which makes 4 * s + p at most 63.
    std::vector<int> sensors;
    for (size_t c = 0; c < spec.chassis.size(); ++c)
        for (size_t s = 0; s < spec.chassis[c].slots.size(); ++s)
            if (spec.chassis[c].slots[s].card == 2)
                for (size_t p = 0; p < spec.chassis[c].slots[s].sensors.size(); ++p)
                    sensors.push_back(int(64 * c + 4 * s + p + 1));
    return sensors;
}

// Reads each element of an array as an object: readOne gets the element's reader and its index.
template <typename ReadOne>
void ForEachObject(const json& v, const std::string& path, std::vector<std::string>& warnings, ReadOne&& readOne)
{
    const json& array = ArrayAt(&v, path);
    for (size_t i = 0; i < array.size(); ++i) {
        // A fresh reader per element keeps the sets of known keys apart. The callback has to call
        // WarnUnknown itself once it has read its keys.
        ObjectReader r(array[i], ElementPath(path, i), warnings);
        readOne(r, i);
    }
}

// Appends the texts of an array; anything else in it is an error.
void AppendTexts(const json* v, const std::string& path, std::vector<std::string>& out)
{
    for (const auto& n : ArrayAt(v, path)) {
        if (!n.is_string())
            throw ConfigError(path + " must hold texts");
        out.push_back(n.get<std::string>());
    }
}

// The way from the root to a value: member keys, or array indices where the key is null.
struct PathStep {
    // Points at the key inside the parsed document, so recording a step copies no text. The
    // document must not change while a trail is in use.
    const std::string* key = nullptr;
    size_t index = 0;
};

// The path of a value ("$.systems[0].name"), made only for an error message.
std::string PathText(const std::vector<PathStep>& trail)
{
    // Steps are joined from the root: key "systems", index 0 and key "name" give
    // "$.systems[0].name".
    std::string path = "$";
    for (const PathStep& step : trail)
        path = step.key ? path + "." + *step.key : ElementPath(path, step.index);
    return path;
}

// Every text of the file must be printable UTF-8 (the parser has checked the
// encoding). The recursion is as deep as the document, which the parse has
// limited; the path is spelt out only for the value at fault.
void CheckTexts(const json& v, std::vector<PathStep>& trail)
{
    // Bytes are compared as unsigned char. With a signed char the bytes of multi-byte UTF-8
    // characters would be negative, count as below 0x20 and be refused.
    auto check = [&](const std::string& s) {
        for (unsigned char c : s)
            if (c < 0x20 || c == 0x7f)
                throw ConfigError(PathText(trail) + " holds a control character");
    };
    if (v.is_string()) {
        check(v.get_ref<const std::string&>());
    } else if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            // The key is checked before its step is pushed, so a bad key is reported under the
            // path of the object holding it and its own characters do not get into the message.
            check(it.key());
            trail.push_back({&it.key(), 0});
            CheckTexts(*it, trail);
            // Each push is matched by a pop, so the trail describes the current value when the
            // loop moves on. After a throw the trail stays as it was, but by then the message has
            // been made.
            trail.pop_back();
        }
    } else if (v.is_array()) {
        for (size_t i = 0; i < v.size(); ++i) {
            trail.push_back({nullptr, i});
            CheckTexts(v[i], trail);
            trail.pop_back();
        }
    } else if (v.is_number_float() && !std::isfinite(v.get<double>())) {
        // Some numbers are read without ObjectReader::Number, such as the axis vectors of a
        // geometry. They get their check for finite values here.
        throw ConfigError(PathText(trail) + " is not a finite number");
    }
}

VersionInfo ParseVersion(const json& v, const std::string& path)
{
    if (!v.is_string())
        throw ConfigError(path + " must be a version text like \"1.0.0\"");
    std::string s = v.get<std::string>();
    VersionInfo version;
    // The size test demands at least one character before the suffix. "1.2.3-dirty" has 11
    // characters, is cut to "1.2.3" and sets the dirty flag; "-dirty" alone is not cut and then
    // fails in sscanf.
    if (s.size() > 6 && s.compare(s.size() - 6, 6, "-dirty") == 0) {
        version.dirty = true;
        s.resize(s.size() - 6);
    }
    if (std::sscanf(s.c_str(), "%d.%d.%d", &version.major, &version.minor, &version.patch) != 3)
        throw ConfigError(path + " must be a version text like \"1.0.0\"");
    return version;
}

// Maps the card names of the configuration to the numbers kept in SlotSpec::card and
// EventSpec::card. Other code here compares with the bare numbers: 2 in SensorNumbers and
// ParseSystem, 3 and 9 in CheckSensorMoves. A change to the table has to be carried over there.
int ParseCard(const std::string& text, const std::string& path)
{
    static const std::map<std::string, int> cards = {{"empty", 0}, {"unknown", 1}, {"sensor", 2},
        {"helmet_driver", 3}, {"analog_input", 4}, {"analog_output", 5}, {"digital_input", 6},
        {"digital_output", 7}, {"hpi", 8}, {"peripheral_driver", 9}};
    auto it = cards.find(text);
    if (it == cards.end())
        throw ConfigError(path + ": unknown card \"" + text + "\"");
    return it->second;
}

// Serves both the helmet of a slot and the helmet of an event. Missing keys keep whatever
// HelmetInfo starts with.
HelmetInfo ParseHelmet(const json& v, const std::string& path, std::vector<std::string>& warnings)
{
    ObjectReader r(v, path, warnings);
    HelmetInfo helmet;
    r.String("type", helmet.type);
    r.String("version", helmet.version);
    r.Serial("serial", helmet.serial);
    r.WarnUnknown();
    return helmet;
}

// Overwrites only the values whose keys are present. s comes in filled, with the built-in defaults
// for the top level or with the top-level values for a system, so a system can change a single
// magnitude and keep the others.
void ParseSignal(const json& v, const std::string& path, SignalSpec& s, std::vector<std::string>& warnings)
{
    ObjectReader r(v, path, warnings);
    r.Number("white_noise", s.whiteNoise);
    r.Number("pink_corner_hz", s.pinkCorner);
    r.Number("line_amplitude", s.lineAmplitude);
    r.Number("line_third_harmonic", s.lineThirdHarmonic);
    r.Number("homogeneous_rms", s.homogeneousRms);
    r.Number("gradient", s.gradient);
    r.Number("uncompensated_offset", s.uncompensatedOffset);
    r.Number("evoked_moment", s.evokedMoment);
    r.Number("evoked_latency_s", s.evokedLatency);
    r.Number("hpi_field_per_ma", s.hpiFieldPerMa);
    if (const json* tones = r.Find("hpi_tones")) {
        // A given list replaces the inherited one as a whole, so an empty array removes the tones
        // of the top level.
        s.hpiTones.clear();
        const json& list = ArrayAt(tones, r.Path("hpi_tones"));
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = ElementPath(r.Path("hpi_tones"), i);
            ObjectReader tr(list[i], at, warnings);
            SteadyHpiTone tone;
            // Without a coil key the tones are numbered by position: the third gets coil 3 and,
            // without a placement, the name "steady coil 3". The frequency has no such fallback;
            // it starts at 0 and the range check below refuses it, so it must be given.
            tone.coil = int(i) + 1;
            tr.Number("coil", tone.coil);
            tr.Number("frequency", tone.frequency);
            tr.Number("amplitude_ma", tone.amplitudeMa);
            tr.String("placement", tone.placement);
            tr.WarnUnknown();
            // The same limits as a scan's drive settings; a tone below 1 Hz would be
            // indistinguishable from the background.
            if (tone.coil < 1 || tone.frequency < 1.0 || tone.frequency > 1000.0 || tone.amplitudeMa < 0.0
                || tone.amplitudeMa > 10.0)
                throw ConfigError(at + " needs a coil >= 1, a frequency of 1-1000 Hz and 0-10 mA");
            if (tone.placement.empty())
                tone.placement = "steady coil " + std::to_string(tone.coil);
            s.hpiTones.push_back(tone);
        }
    }
    r.Number("position_jitter_m", s.positionJitter);
    r.Number("direction_jitter_deg", s.directionJitterDeg);
    r.Number("localization_error_m", s.localizationErrorM);
    r.Number("localization_error_deg", s.localizationErrorDeg);
    r.Number("init_failure_rate", s.initFailureRate);
    if (const json* st = r.Find("stimulus")) {
        // A plain true or false only switches the stimulus on or off and leaves its timing as
        // inherited. The object form sets the details, and keeps the inherited switch unless
        // "enabled" is given.
        if (st->is_boolean()) {
            s.stimulus = st->get<bool>();
        } else {
            ObjectReader sr(*st, r.Path("stimulus"), warnings);
            sr.Bool("enabled", s.stimulus);
            sr.Number("interval_s", s.stimInterval);
            sr.Number("jitter_s", s.stimJitter);
            sr.Number("width_ms", s.stimWidthMs);
            sr.Number("ai_volts", s.aiVolts);
            if (const json* words = sr.Find("di_words")) {
                s.diWords.clear();
                for (const auto& w : ArrayAt(words, sr.Path("di_words"))) {
                    // The test for an unsigned number comes first, so get<uint64_t> sees neither a
                    // negative number nor a text. The comparison is made in 64 bits, before the
                    // value is narrowed.
                    if (!w.is_number_unsigned() || w.get<uint64_t>() > 0xFFFFFFFFu)
                        throw ConfigError(sr.Path("di_words") + " must hold 32-bit words");
                    s.diWords.push_back(w.get<uint32_t>());
                }
                if (s.diWords.empty())
                    throw ConfigError(sr.Path("di_words") + " must not be empty");
            }
            sr.WarnUnknown();
        }
    }
    r.WarnUnknown();
    // Checks the merged values, also when the stimulus is switched off. Setting only interval_s to
    // 0.2 fails with the built-in jitter of 0.2, because the jitter must be smaller than the
    // interval; jitter_s has to be lowered along with it.
    if (s.stimInterval <= 0.05 || s.stimJitter < 0 || s.stimJitter >= s.stimInterval || s.stimWidthMs <= 0)
        throw ConfigError(path + ".stimulus has an unusable timing");
}

// Overwrites only the durations given, so {"stop": 1} changes stop and leaves the other steps at
// their inherited values.
void ParseDurations(const json& v, const std::string& path, DurationSpec& d, std::vector<std::string>& warnings)
{
    ObjectReader r(v, path, warnings);
    r.Number("discovery", d.discovery);
    r.Number("connect", d.connect);
    r.Number("restart_starting", d.restartStarting);
    r.Number("restart_started", d.restartStarted);
    r.Number("stop", d.stop);
    r.Number("init_start", d.initStart);
    r.Number("init_ready", d.initReady);
    r.Number("mode_leave", d.modeLeave);
    r.Number("mode_apply", d.modeApply);
    r.Number("streams", d.streams);
    r.Number("localization_start", d.localizationStart);
    r.Number("localization_scan", d.localizationScan);
    r.Number("hpi_ready", d.hpiReady);
    r.Number("hpi_extra", d.hpiExtra);
    r.Number("reboot_disconnect", d.rebootDisconnect);
    r.Number("reboot_down", d.rebootDown);
    r.Number("reboot_starting", d.rebootStarting);
    r.Number("update", d.update);
    r.Number("firmware_per_slot", d.firmwarePerSlot);
    r.Number("commit", d.commit);
    r.Number("diagnostics", d.diagnostics);
    r.WarnUnknown();
}

// Replaces the list in out with the events of v, so a system with its own events does not also get
// those of the top level. Every key is read for every kind of event, which means a key that
// belongs to another kind gives no warning.
void ParseEvents(const json& v, const std::string& path, std::vector<EventSpec>& out, std::vector<std::string>& warnings)
{
    static const std::set<std::string> kinds = {"chassis_lost", "stream_stops", "sensor_fails",
        "field_out_of_range", "sensor_removed", "sensor_moved", "helmet_added", "rename_channel", "reconfigure",
        "chassis_config", "add_channel", "remove_channel", "log_lines"};
    static const std::set<std::string> hows = {"absent", "empty", "nan", "removed"};
    out.clear();
    ForEachObject(v, path, warnings, [&](ObjectReader& r, size_t) {
        EventSpec e;
        // The kind starts out empty, which is not in the set, so an event without one is an error.
        // For how, further down, the default "absent" is in the set and the key may be left out.
        r.Choice("kind", e.kind, kinds);
        r.Number("at_s", e.at);
        r.String("on_request", e.onRequest);
        r.Number("down_s", e.downS);
        if (const json* s = r.Find("streams")) {
            // A single stream may be written as a plain text instead of an array with one element.
            if (s->is_string())
                e.streams.push_back(s->get<std::string>());
            else
                AppendTexts(s, r.Path("streams"), e.streams);
        }
        r.Number("for_s", e.forS);
        r.Choice("how", e.how, hows);
        r.Number("sensor", e.sensor);
        r.Number("code", e.code);
        r.Number("slot", e.slot);
        r.Bool("added", e.added);
        if (const json* h = r.Find("helmet"))
            e.helmet = ParseHelmet(*h, r.Path("helmet"), warnings);
        r.String("stream", e.stream);
        r.String("name", e.name);
        r.String("location", e.location);
        r.Number("chassis", e.chassis);
        if (const json* c = r.Find("card")) {
            if (!c->is_string())
                throw ConfigError(r.Path("card") + " must be a text");
            e.card = ParseCard(c->get<std::string>(), r.Path("card"));
        }
        r.Serial("serial", e.serial);
        if (const json* lines = r.Find("lines")) {
            ForEachObject(*lines, r.Path("lines"), warnings, [&](ObjectReader& l, size_t) {
                ScriptedLogLine line;
                l.Number("level", line.level);
                l.String("component", line.component);
                l.String("message", line.message);
                l.WarnUnknown();
                e.lines.push_back(std::move(line));
            });
        }
        r.Number("threads", e.threads);
        r.WarnUnknown();
        if (e.threads < 1 || e.threads > 64)
            throw ConfigError(r.Path("threads") + " must lie from 1 to 64");
        if (e.at < 0)
            throw ConfigError(r.Path("at_s") + " must not be negative");
        // Only the presence of a location is tested here, since the chassis are not known at this
        // point. CheckSensorMoves compares the name with the helmet once the system is complete.
        if (e.kind == "sensor_moved" && e.location.empty())
            throw ConfigError(r.Path("location") + " must name a helmet location");
        out.push_back(std::move(e));
    });
}

void ParseFailures(const json& v, const std::string& path, std::vector<FailureSpec>& out, std::vector<std::string>& warnings)
{
    static const std::set<std::string> ops = {"GetSystem", "InitializeSensors", "StartLocalization",
        "StartHpiScan", "PerformUpdate", "PerformFirmwareUpdate", "CommitUpdate", "ConfigureDigitalTrigger",
        "ConfigureAnalogTrigger", "DisableTrigger", "SaveSensorInfo", "SaveSystemConfig",
        "InstallParameterFile", "SetAnalogOutSensorStream", "PullDiagnostics", "StartRecording"};
    // As with events, a list given for a system replaces the one from the top level.
    out.clear();
    ForEachObject(v, path, warnings, [&](ObjectReader& r, size_t) {
        FailureSpec f;
        // An entry without an op is refused, because the empty default is not among the known
        // operations.
        r.Choice("op", f.op, ops);
        r.Number("times", f.times);
        r.Bool("sensors_fail", f.sensorsFail);
        r.Bool("complete", f.complete);
        r.String("message", f.message);
        r.Number("disk_full_after_s", f.diskFullAfterS);
        r.Number("killed_in_buffer", f.killedInBuffer);
        r.Number("killed_at_byte", f.killedAtByte);
        if (f.killedAtByte < 0)
            throw ConfigError(r.Path("killed_at_byte") + " must not be negative");
        r.WarnUnknown();
        out.push_back(std::move(f));
    });
}

// Runs once on the root, to fill the defaults, and once on each system, on top of a copy of them.
// Signal and durations are merged key by key, whereas events and failures are replaced as whole
// lists. Unknown keys are left to the caller, which goes on reading other keys from the same
// reader.
void ParseBehaviour(ObjectReader& r, SystemSpec& s, std::vector<std::string>& warnings)
{
    if (const json* v = r.Find("signal"))
        ParseSignal(*v, r.Path("signal"), s.signal, warnings);
    if (const json* v = r.Find("durations"))
        ParseDurations(*v, r.Path("durations"), s.durations, warnings);
    if (const json* v = r.Find("events"))
        ParseEvents(*v, r.Path("events"), s.events, warnings);
    if (const json* v = r.Find("failures"))
        ParseFailures(*v, r.Path("failures"), s.failures, warnings);
    if (const json* v = r.Find("geometries")) {
        ForEachObject(*v, r.Path("geometries"), warnings, [&](ObjectReader& g, size_t) {
            std::string type, version;
            g.String("type", type);
            g.String("version", version);
            std::vector<std::string> regions;
            // Regions are read before the locations because each location's region index is
            // checked against their number. With two regions the indices 0 and 1 are valid;
            // without regions every location is refused.
            if (const json* rv = g.Find("regions"))
                for (const auto& name : ArrayAt(rv, g.Path("regions")))
                    regions.push_back(name.get<std::string>());
            std::vector<HelmetLocation> locations;
            if (const json* lv = g.Find("locations")) {
                ForEachObject(*lv, g.Path("locations"), warnings, [&](ObjectReader& l, size_t) {
                    HelmetLocation loc;
                    l.String("name", loc.name);
                    l.Number("x", loc.x);
                    l.Number("y", loc.y);
                    l.Number("z", loc.z);
                    // Reads an axis as an array of exactly three numbers and leaves the default
                    // when the key is absent. A component that is not a number makes nlohmann
                    // throw a type error, which ParseConfig reports.
                    auto axis = [&](const char* key, std::array<double, 3>& a) {
                        if (const json* av = l.Find(key)) {
                            if (!av->is_array() || av->size() != 3)
                                throw ConfigError(l.Path(key) + " must hold three numbers");
                            for (int j = 0; j < 3; ++j)
                                a[j] = (*av)[j].get<double>();
                        }
                    };
                    axis("x_axis", loc.xAxis);
                    axis("y_axis", loc.yAxis);
                    axis("z_axis", loc.zAxis);
                    l.Number("x2d", loc.x2d);
                    l.Number("y2d", loc.y2d);
                    l.Number("region", loc.region);
                    l.WarnUnknown();
                    if (loc.region < 0 || loc.region >= int(regions.size()))
                        throw ConfigError(g.Path("locations") + ": region index out of range");
                    locations.push_back(loc);
                });
            }
            g.WarnUnknown();
            if (type.empty())
                throw ConfigError(g.Path("type") + " must not be empty");
            // Passed to GeoParser at once instead of being stored in the SystemSpec. ParseSystem
            // therefore runs this before CheckSensorMoves, which builds a GeoParser to look up the
            // helmet's locations. The two vectors are moved from and must not be used afterwards.
            GeoParser::RegisterGeometry(type, version, std::move(regions), std::move(locations));
        });
    }
}

// A sensor_moved event names a sensor plugged into the system's helmet and a location
// of that helmet. A helmet removed or added by a later event is checked when it runs.
void CheckSensorMoves(const SystemSpec& s, const std::string& eventsPath)
{
    std::optional<HelmetInfo> helmet; // the first slot holding one, as the hardware takes it
    for (const auto& chassis : s.chassis)
        for (const SlotSpec& slot : chassis.slots)
            if (!helmet && slot.helmet && (slot.card == 3 || slot.card == 9))
                helmet = slot.helmet;
    // An explicit plug map is returned unchanged by EffectivePlugMap and may name sensors that no
    // card holds. That is why a moved sensor must be found both among these numbers and in the
    // plug map.
    const std::vector<int> numbers = SensorNumbers(s);
    const std::set<int> sensors(numbers.begin(), numbers.end());
    const GeoParser geometry(helmet ? helmet->type : std::string(), helmet ? helmet->version : std::string());
    const auto plug = EffectivePlugMap(s, geometry);
    std::set<std::string> locations;
    for (const auto& l : geometry.GetLocations())
        locations.insert(l.name);
    for (size_t i = 0; i < s.events.size(); ++i) {
        const EventSpec& e = s.events[i];
        if (e.kind != "sensor_moved")
            continue;
        const std::string at = ElementPath(eventsPath, i);
        // Has to come before the location test, whose message dereferences helmet. In an automatic
        // plug map a sensor can be missing too, when the helmet has fewer locations than there are
        // sensors.
        if (!helmet || !sensors.count(e.sensor) || !plug.count(e.sensor))
            throw ConfigError(at + ".sensor " + std::to_string(e.sensor) + " is not plugged into a helmet");
        if (!locations.count(e.location))
            throw ConfigError(
                at + ".location \"" + e.location + "\" is not a location of helmet " + helmet->type);
    }
}

// Builds one system from a copy of the defaults, which bring the behaviour read at the top level.
// The order counts: chassis, plug map and behaviour must be complete before CheckSensorMoves looks
// at the events.
SystemSpec ParseSystem(const json& v, const std::string& path, const SystemSpec& defaults, std::vector<std::string>& warnings)
{
    ObjectReader r(v, path, warnings);
    SystemSpec s = defaults;
    r.String("name", s.name);
    r.String("address", s.address);
    r.Number("status", s.status);
    r.Bool("tri_axis", s.triAxis);
    r.Number("sample_rate", s.sampleRate);
    r.Number("block_ms", s.blockMs);
    r.Number("line_freq", s.lineFreq);
    r.Bool("report_config", s.reportConfig);
    r.Number("power_on_after_s", s.powerOnAfterS);
    r.Number("recording_split_bytes", s.recordingSplitBytes);
    // The defaults hold no address, so each system has to give its own. ParseConfig later compares
    // the addresses of all systems.
    if (s.address.empty())
        throw ConfigError(path + ".address must not be empty");
    if (s.sampleRate < 100 || s.sampleRate > 5000 || std::fmod(s.sampleRate, 100.0) != 0.0)
        throw ConfigError(path + ".sample_rate must be a multiple of 100 Hz from 100 to 5000");
    // blockMs * sampleRate / 1000 is the number of samples in a block. 2.5 ms at 2000 Hz gives
    // 5000 and thus 5 samples; at 1000 Hz it gives 2500, which leaves a remainder of 500 and is
    // refused.
    if (s.blockMs < 1 || s.blockMs > 1000 || std::fmod(s.blockMs * s.sampleRate, 1000.0) != 0.0)
        throw ConfigError(path + ".block_ms must give a whole number of samples");
    if (s.recordingSplitBytes < 0)
        throw ConfigError(path + ".recording_split_bytes must not be negative");

    if (const json* c = r.Find("chassis")) {
        const json& arr = ArrayAt(c, r.Path("chassis"));
        if (arr.empty() || arr.size() > 16)
            throw ConfigError(r.Path("chassis") + " must hold 1 to 16 chassis");
        ForEachObject(arr, r.Path("chassis"), warnings, [&](ObjectReader& cr, size_t ci) {
            ChassisSpec chassis;
            // Read before the slots, because the ids made up for sensors without a list are hashed
            // from this serial as well as the slot's.
            cr.Serial("serial", chassis.serial);
            cr.String("version", chassis.version);
            cr.Bool("database_read_only", chassis.databaseReadOnly);
            if (const json* sl = cr.Find("slots")) {
                const json& slots = ArrayAt(sl, cr.Path("slots"));
                // The limits of 16 slots and 4 sensors per slot are what the numbering in
                // SensorNumbers is built on. A 17th slot would start at 4 * 16 + 1 = 65, the first
                // number of the next chassis.
                if (slots.size() > 16)
                    throw ConfigError(cr.Path("slots") + " must hold at most 16 slots");
                ForEachObject(slots, cr.Path("slots"), warnings, [&](ObjectReader& sr, size_t si) {
                    SlotSpec slot;
                    std::string card = "empty";
                    sr.String("card", card);
                    slot.card = ParseCard(card, sr.Path("card"));
                    // The default status depends on the card: 0 for an empty slot, 1 for any
                    // other. It must be set after the card is known and before the status key is
                    // read, which may override it.
                    slot.status = slot.card == 0 ? 0 : 1;
                    sr.Serial("serial", slot.serial);
                    sr.Number("status", slot.status);
                    if (const json* ver = sr.Find("version"))
                        slot.version = ParseVersion(*ver, sr.Path("version"));
                    // Without an "available" key the available version equals the installed one.
                    // Otherwise a slot at version 2.0.0 would keep the built-in 1.0.0 as its
                    // available version.
                    slot.available = slot.version;
                    if (const json* ver = sr.Find("available"))
                        slot.available = ParseVersion(*ver, sr.Path("available"));
                    if (const json* h = sr.Find("helmet"))
                        slot.helmet = ParseHelmet(*h, sr.Path("helmet"), warnings);
                    if (const json* b = sr.Find("breakout_board"))
                        slot.breakoutBoard = ObjectReader::ParseSerial(*b, sr.Path("breakout_board"));
                    // A given list is taken as it is, and an empty one means a sensor card without
                    // sensors. Only when the key is absent does a sensor card get four sensors
                    // with derived ids.
                    if (const json* sens = sr.Find("sensors")) {
                        const json& sa = ArrayAt(sens, sr.Path("sensors"));
                        if (sa.size() > 4)
                            throw ConfigError(sr.Path("sensors") + " must hold at most 4 sensors");
                        ForEachObject(sa, sr.Path("sensors"), warnings, [&](ObjectReader& sensor, size_t) {
                            SensorSpec spec;
                            uint64_t id = 0;
                            sensor.Serial("id", id);
                            // Checked while the id is still 64 bits wide, as narrowing first could
                            // turn a too large id into a valid one. A missing id stays 0, so a
                            // second sensor without one in the same system fails the duplicate
                            // check in ParseConfig.
                            if (id >= kIdLimit)
                                throw ConfigError(sr.Path("sensors") + ": sensor id " + std::to_string(id)
                                    + " is not below 36^6");
                            spec.id = uint32_t(id);
                            sensor.Number("initial", spec.initial);
                            sensor.Number("axis_mode", spec.axisMode);
                            sensor.Number("operating_mode", spec.operatingMode);
                            sensor.WarnUnknown();
                            if (spec.initial < 0 || spec.initial > 6 || spec.axisMode < 0 || spec.axisMode > 3)
                                throw ConfigError(sr.Path("sensors") + ": status or axis mode out of range");
                            slot.sensors.push_back(spec);
                        });
                    } else if (slot.card == 2) {
                        // Ids derived from where the sensor sits, so they are stable and distinct.
                        for (uint32_t p = 0; p < 4; ++p)
                            slot.sensors.push_back({uint32_t(Hash(chassis.serial, slot.serial, 4 * si + p, ci) % kIdLimit), 1, 2, 0});
                    }
                    sr.WarnUnknown();
                    chassis.slots.push_back(std::move(slot));
                });
            }
            cr.WarnUnknown();
            s.chassis.push_back(std::move(chassis));
        });
    }
    // Catches a system without a chassis key; an empty array has already been refused above.
    if (s.chassis.empty())
        throw ConfigError(path + ".chassis must hold at least one chassis");

    if (const json* so = r.Find("streams_on")) {
        s.streamsOn.clear();
        AppendTexts(so, r.Path("streams_on"), s.streamsOn);
    }
    if (const json* pm = r.Find("plug_map")) {
        if (!pm->is_object())
            throw ConfigError(r.Path("plug_map") + " must map sensor numbers to locations");
        for (auto it = pm->begin(); it != pm->end(); ++it) {
            int sensor = 0;
            try {
                // JSON object keys are texts, so the sensor numbers have to be converted. A map
                // with at least one entry switches off the automatic spread in EffectivePlugMap,
                // and sensors it leaves out then have no location.
                sensor = std::stoi(it.key());
            } catch (const std::exception&) {
                throw ConfigError(r.Path("plug_map") + ": \"" + it.key() + "\" is not a sensor number");
            }
            if (!it->is_string())
                throw ConfigError(r.Path("plug_map") + " values must be location names");
            s.plugMap[sensor] = it->get<std::string>();
        }
    }
    if (const json* an = r.Find("alternate_names")) {
        if (!an->is_object())
            throw ConfigError(r.Path("alternate_names") + " must map stream names to names");
        // A value that is not a text makes nlohmann throw a type error, which ends in ParseConfig
        // like the other errors. The same holds for the self-test entries below.
        for (auto it = an->begin(); it != an->end(); ++it)
            s.alternateNames[it.key()] = it->get<std::string>();
    }
    if (const json* st = r.Find("self_test_failures"))
        for (const auto& t : ArrayAt(st, r.Path("self_test_failures")))
            s.selfTestFailures.push_back(t.get<std::string>());
    ParseBehaviour(r, s, warnings);
    r.WarnUnknown();
    // Events the system does not list itself come from the top level.
    CheckSensorMoves(s, v.contains("events") ? path + ".events" : "$.events");
    return s;
}

} // namespace

ConfigResult ParseConfig(const std::string& text)
{
    ConfigResult result;
    try {
        const json root = detail::parseLimitedJson(text);
        std::vector<PathStep> trail;
        // Comes before any typed read, because later messages quote texts from the file, such as
        // an unknown card or choice. This way they hold no control characters.
        CheckTexts(root, trail);
        ObjectReader r(root, "$", result.warnings);
        SimConfig& c = result.config;
        r.Number("seed", c.seed);
        r.Number("speed", c.speed);
        r.Number("discovery_ms", c.discoveryMs);
        r.String("request_log", c.requestLog);
        r.Bool("request_log_numbering", c.requestLogNumbering);
        r.String("helmet_scan_dir", c.helmetScanDir);
        if (c.speed < 0.1 || c.speed > 1000)
            throw ConfigError("$.speed must lie from 0.1 to 1000");
        // Filled before the systems are read, since ParseSystem copies it. Where the keys stand in
        // the file makes no difference.
        SystemSpec defaults;
        ParseBehaviour(r, defaults, result.warnings);
        // The key may be absent, which leaves the list of systems empty without an error.
        if (const json* systems = r.Find("systems")) {
            const json& arr = ArrayAt(systems, "$.systems");
            for (size_t i = 0; i < arr.size(); ++i)
                c.systems.push_back(ParseSystem(arr[i], ElementPath("$.systems", i), defaults, result.warnings));
        }
        r.WarnUnknown();
        std::set<uint32_t> ids;
        std::set<std::string> addresses;
        for (const auto& s : c.systems) {
            if (!addresses.insert(s.address).second)
                throw ConfigError("address " + s.address + " is used twice");
            // Sensor ids need to be unique only within one system, so the set starts afresh for
            // each, whereas the addresses are collected over all systems. Derived ids go through
            // the same check as those given in the file.
            ids.clear();
            for (const auto& ch : s.chassis)
                for (const auto& slot : ch.slots)
                    for (const auto& sensor : slot.sensors)
                        if (!ids.insert(sensor.id).second)
                            throw ConfigError("sensor id " + std::to_string(sensor.id) + " is used twice");
        }
    } catch (const json::exception& e) {
        // A partly filled configuration is dropped so that callers see plain defaults next to the
        // error. The warnings collected up to that point are kept.
        result.config = SimConfig{};
        result.error = e.what();
    } catch (const std::exception& e) {
        result.config = SimConfig{};
        result.error = e.what();
    }
    return result;
}

const std::string& DefaultConfigText()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::string text = kDefaultConfigJson;
    return text;
}

std::map<int, std::string> EffectivePlugMap(const SystemSpec& spec, const GeoParser& geometry)
{
    // An explicit map wins as a whole and is not checked against the sensors or locations here.
    if (!spec.plugMap.empty())
        return spec.plugMap;
    const std::vector<int> sensors = SensorNumbers(spec);
    std::map<int, std::string> map;
    const auto& locations = geometry.GetLocations();
    if (locations.empty())
        return map;
    // Spread evenly over the locations, which are ordered by region.
    const size_t n = std::min(sensors.size(), locations.size());
    // The indices stay below the number of locations and do not repeat, because n is no larger
    // than that number. Three sensors on 8 locations take 0, 8 / 3 = 2 and 16 / 3 = 5. With more
    // sensors than locations, the last sensors get none; with no sensors n is 0 and the division
    // is not reached.
    for (size_t k = 0; k < n; ++k)
        map[sensors[k]] = locations[k * locations.size() / n].name;
    return map;
}

} // namespace Vantrel::Sim
