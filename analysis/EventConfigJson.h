#pragma once

// The JSON object of one event detector, as analysis sessions store it. The
// reader throws nlohmann::json's exception on a malformed object; every key is
// optional.

#include "analysis/EventModel.h"

#include <nlohmann/json_fwd.hpp>

nlohmann::json eventConfigToJson(const EventConfig& config);
EventConfig eventConfigFromJson(const nlohmann::json& value);
