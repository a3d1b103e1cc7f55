/*
 * Converts filter settings to and from JSON records and writes them as log text. Enumerated fields
 * travel as names, looked up by position in the three name lists, while numbers pass through
 * checks that either make them writable or reject them. Ids are not part of a record: each one
 * read draws a fresh id from a process-wide counter. Missing keys and wrong JSON types surface as
 * exceptions of the JSON library, but an unrecognised name yields an unknown value instead.
 */
#include "data/FilterConfig.h"

#include "app/CheckedConversion.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <string>

// A name's position is its enum value ("Line" at 2 is FilterClassLine), and the text itself is
// stored in records. Reordering changes what the values mean; renaming makes existing records read
// as unknown.
const QStringList filterClassNames{"Low Pass", "High Pass", "Line", "Notch"};
const QStringList filterTypeNames{"Butterworth", "Chebyshev"};
const QStringList filterChannelNames{"All", "Bz", "By", "Ain", "Aout", "Mag", "Trig"};

namespace {

std::atomic<uint32_t> filterIdCounter{0};

QString nameAt(const QStringList& names, int index)
{
    // FilterClassUnknown is 4, one past the last of the four class names, so it lands here rather
    // than reading beyond the list.
    if (index < 0 || index >= names.size())
        return QString::fromLatin1(kUnknownFilterName);
    return names.at(index);
}

int indexOf(const QStringList& names, const std::string& name, int notFound)
{
    // The match is exact and case-sensitive: "low pass" gives notFound.
    const int index = names.indexOf(QString::fromStdString(name));
    return index < 0 ? notFound : index;
}

// NaN or infinity cannot be written as a JSON number; the "not entered" value
// keeps the record readable.
double writableNumber(double value)
{
    // The library would dump NaN as null, which readNumber rejects when the record is loaded
    // again.
    return std::isfinite(value) ? value : -1.0;
}

[[noreturn]] void throwWrongType(const nlohmann::json& value, const char* expected)
{
    throw nlohmann::json::type_error::create(
        302, std::string("type must be ") + expected + ", but is " + value.type_name(), &value);
}

double readNumber(const nlohmann::json& object, const char* key)
{
    const nlohmann::json& value = object.at(key);
    // The library would convert a boolean silently.
    if (!value.is_number())
        throwWrongType(value, "number");
    return value.get<double>();
}

// Any JSON number as int: floating values truncated toward zero, true/false as
// 1/0; values outside the int range are malformed rather than converted.
int readInt(const nlohmann::json& object, const char* key)
{
    const nlohmann::json& value = object.at(key);
    // Tested first because the library does not count booleans as numbers, so the check below
    // would refuse them.
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (!value.is_number())
        throwWrongType(value, "number");
    const std::optional<int> number = vantrel::numbers::wholeNumber<int>(value);
    if (!number)
        throw nlohmann::json::out_of_range::create(
            406, std::string(key) + " " + value.dump() + " is outside the int range", &value);
    return *number;
}

} // namespace

int readJsonInt(const nlohmann::json& object, const char* key)
{
    return readInt(object, key);
}

QString filterClassName(int filterClass) { return nameAt(filterClassNames, filterClass); }
QString filterTypeName(int type) { return nameAt(filterTypeNames, type); }
QString filterChannelName(int channel) { return nameAt(filterChannelNames, channel); }

uint32_t nextFilterConfigId()
{
    // Relaxed order is enough: ids need only differ, and no other data is published through the
    // counter.
    return filterIdCounter.fetch_add(1, std::memory_order_relaxed);
}

bool filterClassHasNotchDelta(int filterClass)
{
    // Both the writer and the reader ask this, so they agree on which records carry notchDelta.
    return filterClass == FilterClassWrapper::FilterClassLine
        || filterClass == FilterClassWrapper::FilterClassNotch;
}

nlohmann::json filterConfigToJson(const FilterConfig& config)
{
    nlohmann::json object = nlohmann::json::object();
    object["class"] = filterClassName(config.filterClass).toStdString();
    object["type"] = filterTypeName(config.type).toStdString();
    object["freq"] = writableNumber(config.freq);
    object["order"] = config.order;
    object["enabled"] = config.enabled;
    object["channel"] = filterChannelName(config.channel).toStdString();
    if (filterClassHasNotchDelta(config.filterClass))
        object["notchDelta"] = writableNumber(config.notchDelta);
    return object;
}

FilterConfig filterConfigFromJson(const nlohmann::json& value)
{
    FilterConfig config;
    // Drawn before parsing, so a record that throws still uses up an id.
    config.id = nextFilterConfigId();
    if (!value.is_object())
        (void)value["class"]; // throws the library's "cannot use operator[] ..." error

    config.filterClass = static_cast<FilterClass>(
        indexOf(filterClassNames, value.at("class").get<std::string>(), FilterClassWrapper::FilterClassUnknown));
    config.channel = indexOf(filterChannelNames, value.at("channel").get<std::string>(), FilterChannelUnrecognised);
    config.freq = readNumber(value, "freq");
    config.order = readInt(value, "order");
    config.type = static_cast<FilterType>(
        indexOf(filterTypeNames, value.at("type").get<std::string>(), FilterClassWrapper::FilterTypeUnknown));
    config.enabled = value.at("enabled").get<bool>();
    // Depends on the class read above. A Line or Notch record without the key throws; for other
    // classes the member keeps its initial value.
    if (filterClassHasNotchDelta(config.filterClass))
        config.notchDelta = readNumber(value, "notchDelta");
    return config;
}

std::ostream& operator<<(std::ostream& out, const FilterConfig& config)
{
    out << "id: " << config.id << " class: " << filterClassName(config.filterClass).toStdString()
        << " chan: " << filterChannelName(config.channel).toStdString()
        << " type: " << filterTypeName(config.type).toStdString() << " freq: " << config.freq;
    if (config.filterClass == FilterClassWrapper::FilterClassNotch)
        out << " notch delta: " << config.notchDelta;
    out << " order: " << config.order;
    return out;
}
