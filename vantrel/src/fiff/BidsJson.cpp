#include "fiff/BidsJson.h"

#include "fiff/AtomicFile.h"

#include <nlohmann/json.hpp>

namespace Vantrel::detail {

nlohmann::json readJsonObject(const std::string& path)
{
    using json = nlohmann::json;
    std::string text;
    if (!readFile(path, text))
        return json::object();
    // Refused where a container opens, before a deep value is built; the parser
    // itself keeps its nesting on the heap.
    const json::parser_callback_t limitDepth = [](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)
            && depth >= kMaxBidsJsonDepth)
            throw json::out_of_range::create(406, "nesting too deep", nullptr);
        return true;
    };
    try {
        json j = json::parse(text, limitDepth, true, false);
        return j.is_object() ? std::move(j) : json::object();
    } catch (const json::exception&) {
        return json::object();
    }
}

} // namespace Vantrel::detail
