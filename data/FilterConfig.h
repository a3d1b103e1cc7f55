#pragma once

// One filter of a filter chain as the operator configured it, the name tables
// of its fields, and its two printed forms: the JSON object stored in filter
// sets and analysis sessions, and the one-line text form of log lines.

#include "data/FilterClassWrapper.h"

#include <QStringList>

#include <fmt/ostream.h>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <ostream>

// Indexed by FilterClass, FilterType and channel-group index respectively.
extern const QStringList filterClassNames;
extern const QStringList filterTypeNames;
extern const QStringList filterChannelNames;

// Channel-group indices (positions in filterChannelNames).
enum FilterChannelGroup : int {
    FilterChannelAll = 0,
    FilterChannelBz = 1,
    FilterChannelBy = 2,
    FilterChannelAin = 3,
    FilterChannelAout = 4,
    FilterChannelMag = 5,
    FilterChannelTrig = 6,
    FilterChannelUnrecognised = 7
};

// The written form of a class, type or channel group without a name.
inline constexpr const char* kUnknownFilterName = "Unknown";

// Name lookups that never index past a table: "Unknown" outside it.
QString filterClassName(int filterClass);
QString filterTypeName(int type);
QString filterChannelName(int channel);

struct FilterConfig {
    FilterClass filterClass = FilterClassWrapper::FilterClassLowPass;
    int channel = FilterChannelAll;
    double freq = -1.0;       // Hz; -1.0: not entered
    int order = 2;
    FilterType type = FilterClassWrapper::FilterTypeButterworth;
    bool enabled = false;
    double notchDelta = -1.0; // Hz, stop-band width of Line and Notch; -1.0: not entered
    uint32_t id = 0;
};

// Whether a frequency of a record (cut-off, centre, line or notch width) holds a
// value: the -1 of a new record, the NaN of an emptied field and anything not
// above 0 are shown as an empty field, and are reported as missing.
inline bool filterFrequencyEntered(double hz)
{
    return hz > 0.0;
}

// The next value of the one process-wide record id counter (starts at 0; ids are
// never reused during a run). Thread-safe.
uint32_t nextFilterConfigId();

// Whether records of this class carry a notch width.
bool filterClassHasNotchDelta(int filterClass);

// JSON form. The reader takes a fresh id and throws nlohmann::json's exception
// on a malformed value (not an object, a key missing or of the wrong type).
nlohmann::json filterConfigToJson(const FilterConfig& config);
FilterConfig filterConfigFromJson(const nlohmann::json& value);

// The member `key` of a JSON object as int, as the filter form reads "order":
// floating values truncated, true/false as 1/0; a value outside the int range,
// or not a number, throws the library's exception.
int readJsonInt(const nlohmann::json& object, const char* key);

// Text form: "id: 3 class: Line chan: All type: Butterworth freq: 50 order: 8".
std::ostream& operator<<(std::ostream& out, const FilterConfig& config);

template <>
struct fmt::formatter<FilterConfig> : fmt::ostream_formatter {};
