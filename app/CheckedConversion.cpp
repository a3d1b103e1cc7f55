/*
 * Narrows JSON numbers and stored reals to integer types by range check, giving nothing when the
 * value does not fit.
 */
#include "app/CheckedConversion.h"

#include "app/Logging.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <utility>

using vantrel::log::logger;

namespace vantrel::numbers {

template <std::integral T>
std::optional<T> wholeNumber(const nlohmann::json& value)
{
    // Tested first because is_number_integer is also true for unsigned values, and
    // 18446744073709551615 read as int64_t would turn into -1.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return std::in_range<T>(number) ? std::optional<T>(static_cast<T>(number)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return std::in_range<T>(number) ? std::optional<T>(static_cast<T>(number)) : std::nullopt;
    }
    if (value.is_number_float())
        return truncated<T>(value.get<double>());
    return std::nullopt;
}

// The template body is visible in this source alone, so another target type needs its own
// instantiation here.
template std::optional<int> wholeNumber<int>(const nlohmann::json&);
template std::optional<std::uint32_t> wholeNumber<std::uint32_t>(const nlohmann::json&);

std::optional<int> storedWholeNumber(std::string_view key, double value)
{
    const std::optional<int> whole = truncated<int>(value);
    if (!whole)
        logger()->warn("Ignoring stored {} value {}", key, value);
    return whole;
}

} // namespace vantrel::numbers
