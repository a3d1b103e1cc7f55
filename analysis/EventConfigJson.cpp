/*
 * Converts an event detector's settings to a JSON object and back. Writing stores them under fixed
 * keys; reading starts from a default EventConfig and overwrites what the object holds. Masks and
 * analog limits pass through checking readers, so a wrong type or an unfitting value raises a
 * nlohmann::json exception instead of silently altering a setting.
 */
#include "analysis/EventConfigJson.h"

#include "app/CheckedConversion.h"
#include "data/FilterConfig.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

namespace {

// at() throws when the key is absent, so callers test contains() first. The result refers into the
// object and must not outlive it.
const nlohmann::json& numberAt(const nlohmann::json& object, const char* key)
{
    const nlohmann::json& value = object.at(key);
    if (!value.is_number())
        throw nlohmann::json::type_error::create(
            302, std::string("type must be number, but is ") + value.type_name(), &value);
    return value;
}

uint32_t readMask(const nlohmann::json& object, const char* key)
{
    const nlohmann::json& value = numberAt(object, key);
    // Refused rather than wrapped: -1 or 4294967296 gives no value here and ends in the exception.
    const std::optional<uint32_t> mask = vantrel::numbers::wholeNumber<uint32_t>(value);
    if (!mask)
        throw nlohmann::json::out_of_range::create(
            406, std::string(key) + " " + value.dump() + " is outside 0 to 4294967295", &value);
    return *mask;
}

float readFloat(const nlohmann::json& object, const char* key)
{
    const nlohmann::json& value = numberAt(object, key);
    // 1e39 is above the float maximum of about 3.4e38, so it turns infinite in the cast and is
    // rejected below.
    const float f = static_cast<float>(value.get<double>());
    if (!std::isfinite(f))
        throw nlohmann::json::out_of_range::create(
            406, std::string(key) + " " + value.dump() + " does not fit a single-precision value", &value);
    return f;
}

} // namespace

// The event count is left out, since a detection run sets it anew.
nlohmann::json eventConfigToJson(const EventConfig& config)
{
    nlohmann::json object = nlohmann::json::object();
    object["type"] = eventTypeName(config.type).toStdString();
    object["channel"] = config.channelName.toStdString();
    object["enabled"] = config.enabled;
    object["minTimeMs"] = config.minTimeBetweenEventsMs;
    object["digitalConfig"] = config.digitalTriggerConfig;
    object["digitalMask"] = config.digitalTriggerMask;
    object["analogMin"] = static_cast<double>(config.analogTriggerMin);
    object["analogMax"] = static_cast<double>(config.analogTriggerMax);
    return object;
}

EventConfig eventConfigFromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        (void)value.value("type", std::string()); // throws the library's "cannot use value() ..." error
    // Absent keys keep the EventConfig defaults, except the type, which falls back to unknown.
    EventConfig config;
    config.type = EventTypeWrapper::EventTypeUnknown;
    if (value.contains("type")) {
        // The position in eventTypeNames is the type id: "Digital Input" gives 1, an unlisted name
        // -1 and so unknown.
        const int idx = eventTypeNames.indexOf(QString::fromStdString(value.at("type").get<std::string>()));
        config.type = idx >= 0 ? idx : EventTypeWrapper::EventTypeUnknown;
    }
    if (value.contains("channel"))
        config.channelName = QString::fromStdString(value.at("channel").get<std::string>());
    if (value.contains("enabled"))
        config.enabled = value.at("enabled").get<bool>();
    if (value.contains("minTimeMs"))
        config.minTimeBetweenEventsMs = readJsonInt(value, "minTimeMs");
    if (value.contains("digitalConfig"))
        config.digitalTriggerConfig = readJsonInt(value, "digitalConfig");
    if (value.contains("digitalMask"))
        config.digitalTriggerMask = readMask(value, "digitalMask");
    if (value.contains("analogMin"))
        config.analogTriggerMin = readFloat(value, "analogMin");
    if (value.contains("analogMax"))
        config.analogTriggerMax = readFloat(value, "analogMax");
    return config;
}
