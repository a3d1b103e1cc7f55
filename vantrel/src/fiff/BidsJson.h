#pragma once
// The device layer's name for the file-safety library's limited JSON parse.

#include "filesafe/LimitedJson.h"

namespace Vantrel::detail {

// Throws nlohmann::json::exception for text that is not JSON, longer than
// filesafe::kMaxFileBytes or nested deeper than filesafe::kMaxJsonDepth.
inline constexpr auto& parseLimitedJson = filesafe::parseJson;

} // namespace Vantrel::detail
