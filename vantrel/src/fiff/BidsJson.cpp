#include "fiff/BidsJson.h"

#include <nlohmann/json.hpp>

#include <optional>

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

namespace {

// The object `text` holds; nullopt when it is not JSON, is too long, nests deeper
// than kMaxBidsJsonDepth or holds something else.
std::optional<nlohmann::json> parseJsonObject(const std::string& text)
{
    try {
        nlohmann::json j = parseLimitedJson(text);
        if (j.is_object())
            return j;
    } catch (const nlohmann::json::exception&) {
    }
    return std::nullopt;
}

} // namespace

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
