#include "filesafe/LimitedJson.h"

#include <nlohmann/json.hpp>

#include <string>

namespace filesafe {

nlohmann::json parseJson(std::string_view text)
{
    using json = nlohmann::json;
    if (text.size() > kMaxFileBytes)
        throw json::out_of_range::create(
            408, "the text is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB", nullptr);
    // Refused where a container opens, before a deep value is built; the parser
    // itself keeps its nesting on the heap.
    const json::parser_callback_t limitDepth = [](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)
            && depth >= kMaxJsonDepth)
            throw json::out_of_range::create(
                406, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels", nullptr);
        return true;
    };
    return json::parse(text, limitDepth, true, false);
}

} // namespace filesafe
