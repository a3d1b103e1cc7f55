#include "fiff/BidsJson.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace Vantrel::detail {

namespace {

// The object `text` holds; nullopt when it is not JSON, nests deeper than
// kMaxBidsJsonDepth or holds something else.
std::optional<nlohmann::json> parseJsonObject(const std::string& text)
{
    using json = nlohmann::json;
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
        if (j.is_object())
            return j;
    } catch (const json::exception&) {
    }
    return std::nullopt;
}

} // namespace

nlohmann::json readJsonObject(const std::string& path)
{
    std::string text;
    if (!readFile(path, text))
        return nlohmann::json::object();
    return parseJsonObject(text).value_or(nlohmann::json::object());
}

bool readJsonObjectForRewrite(const std::string& path, nlohmann::json& object, const Notify& notify, int& err)
{
    object = nlohmann::json::object();
    const DatasetFileRead read = readDatasetFile(path);
    if (read.status == DatasetFileRead::Status::Missing)
        return true;
    if (read.status == DatasetFileRead::Status::Read) {
        if (std::optional<nlohmann::json> parsed = parseJsonObject(read.content)) {
            object = std::move(*parsed);
            return true;
        }
    }
    const std::string reason = read.status == DatasetFileRead::Status::Read
        ? "it holds no JSON object, or one nested deeper than " + std::to_string(kMaxBidsJsonDepth) + " levels"
        : read.reason;
    return keepUnreadableFile(path, reason, notify, err);
}

} // namespace Vantrel::detail
