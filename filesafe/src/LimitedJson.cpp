#include "filesafe/LimitedJson.h"

#include <nlohmann/json.hpp>

#include <string>

namespace filesafe {

namespace {

// Refuses text nested deeper than kMaxJsonDepth before any value is built, in one
// pass over the text: containers opened and closed outside strings are counted.
// (The parser's callback does the same per container but rescans each finished
// object, which makes a wide table quadratic.) Text that is no JSON at all is
// left to the parser to refuse.
void checkDepth(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            if (++depth > kMaxJsonDepth)
                throw nlohmann::json::out_of_range::create(
                    406, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels", nullptr);
            break;
        case '}':
        case ']':
            --depth;
            break;
        default:
            break;
        }
    }
}

} // namespace

nlohmann::json parseJson(std::string_view text)
{
    using json = nlohmann::json;
    if (text.size() > kMaxFileBytes)
        throw json::out_of_range::create(
            408, "the text is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB", nullptr);
    checkDepth(text);
    return json::parse(text, nullptr, true, false);
}

} // namespace filesafe
