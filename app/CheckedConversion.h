#pragma once

// Checked conversions of numbers that come from outside the program (the settings
// file, configuration files edited by hand, the device library) to integer types.
// A plain cast of NaN, an infinity or a value beyond the target type is undefined
// behaviour; these refuse such a value instead, and the caller keeps its default or
// rejects the entry as it does any other bad value.

#include <nlohmann/json_fwd.hpp>

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <string_view>

namespace vantrel::numbers {

// The whole part of `value` (truncated toward zero) when T holds it; nothing for
// NaN, an infinity or a value beyond T.
template <std::integral T>
std::optional<T> truncated(double value)
{
    // T holds [min, 2^digits); both ends are powers of two (or 0), so exact as doubles
    // also for 64-bit types, whose max is not.
    constexpr double kLow = static_cast<double>(std::numeric_limits<T>::min());
    const double kEnd = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const double whole = std::trunc(value);
    if (!(whole >= kLow && whole < kEnd))
        return std::nullopt;
    return static_cast<T>(whole);
}

// A JSON number as T: an integer that T holds, or a real whose whole part T holds.
// Nothing for any other value, booleans included. Defined for int and uint32_t.
template <std::integral T>
std::optional<T> wholeNumber(const nlohmann::json& value);

// A setting stored as a real and used as a whole number: its whole part, or, when
// that does not fit an int, the warning "Ignoring stored <key> value <value>" and
// nothing, so that the caller keeps its default.
std::optional<int> storedWholeNumber(std::string_view key, double value);

} // namespace vantrel::numbers
