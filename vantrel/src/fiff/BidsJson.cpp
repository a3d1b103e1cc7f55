#include "fiff/BidsJson.h"

#include "fiff/AtomicFile.h"

#include <nlohmann/json.hpp>

namespace Vantrel::detail {

nlohmann::json parseLimitedJson(std::string_view text)
{
    using json = nlohmann::json;
    if (text.size() > kMaxJsonTextBytes)
        throw json::out_of_range::create(
            408, "the text is larger than " + std::to_string(kMaxJsonTextBytes >> 20) + " MiB", nullptr);
    // Refused where a container opens, before a deep value is built; the parser
    // itself keeps its nesting on the heap.
    const json::parser_callback_t limitDepth = [](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)
            && depth >= kMaxBidsJsonDepth)
            throw json::out_of_range::create(
                406, "nesting deeper than " + std::to_string(kMaxBidsJsonDepth) + " levels", nullptr);
        return true;
    };
    return json::parse(text, limitDepth, true, false);
}

nlohmann::json readJsonObject(const std::string& path)
{
    using json = nlohmann::json;
    std::string text;
    if (!readFile(path, text))
        return json::object();
    try {
        json j = parseLimitedJson(text);
        return j.is_object() ? std::move(j) : json::object();
    } catch (const json::exception&) {
        return json::object();
    }
}

} // namespace Vantrel::detail
