// The checked conversions of outside numbers to integers: the whole part when the
// type holds it, nothing for NaN, infinities and values beyond, at both ends of
// each type; JSON numbers of every kind; the settings warning.

#include "app/CheckedConversion.h"

#include "data/LogCapture.h"
#include "NonFinite.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

using vantrel::numbers::storedWholeNumber;
using vantrel::numbers::truncated;
using vantrel::numbers::wholeNumber;

constexpr double kInf = std::numeric_limits<double>::infinity();

// An empty expected value means the conversion must refuse the number; comparing optionals checks
// both that and the converted value.
template <typename T>
struct TruncCase {
    double value;
    std::optional<T> expected;
};

TEST(CheckedConversion, TruncatesWhatTheTypeHolds)
{
    // The limits apply to the whole part, not to the number as given: 2147483647.9 becomes
    // 2147483647 and passes, while 2147483648.0 is refused. Converting an out-of-range double to
    // int is undefined behaviour in C++, so the range has to be tested before the cast.
    const TruncCase<int> ints[] = {
        {kNaN, std::nullopt},
        {kInf, std::nullopt},
        {-kInf, std::nullopt},
        {1e300, std::nullopt},
        {-1e300, std::nullopt},
        {85.9, 85},
        {-5.7, -5},
        {-0.5, 0},
        {0.0, 0},
        {2147483647.9, 2147483647},
        {2147483648.0, std::nullopt},
        {-2147483648.9, -2147483648},
        {-2147483649.0, std::nullopt},
    };
    for (const auto& c : ints)
        EXPECT_EQ(truncated<int>(c.value), c.expected) << c.value;

    // For an unsigned type the same rule lets -0.9 through as 0, while -1.0 is the first value
    // refused below.
    const TruncCase<std::uint32_t> masks[] = {
        {-0.9, 0u},
        {-1.0, std::nullopt},
        {4294967295.5, 4294967295u},
        {4294967296.0, std::nullopt},
        {kNaN, std::nullopt},
    };
    for (const auto& c : masks)
        EXPECT_EQ(truncated<std::uint32_t>(c.value), c.expected) << c.value;

    // 2^63 is the double the 64-bit maximum rounds to: it must not pass.
    const TruncCase<std::int64_t> wide[] = {
        {9223372036854775808.0, std::nullopt},
        {9223372036854774784.0, 9223372036854774784},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {-kInf, std::nullopt},
    };
    // Near 2^63 doubles lie 1024 apart, so 9223372036854774784 (2^63 - 1024) is the largest one
    // that fits. The minimum, -2^63, is exactly a double and passes.
    for (const auto& c : wide)
        EXPECT_EQ(truncated<std::int64_t>(c.value), c.expected) << c.value;
}

// The JSON library stores a number as signed, unsigned or floating point depending on its text,
// and the limits must hold for each of these forms.
TEST(CheckedConversion, JsonNumbersOfEveryKind)
{
    struct Case {
        const char* text;
        std::optional<int> asInt;
        std::optional<std::uint32_t> asMask;
    };
    // 18446744073709551615 is the largest unsigned 64-bit value and would turn into -1 if read as
    // signed. Only numbers count: true does not become 1, nor the string "5" become 5.
    const Case cases[] = {
        {"7", 7, 7u},
        {"-7", -7, std::nullopt},
        {"2.9", 2, 2u},
        {"-0.5", 0, 0u},
        {"2147483647", 2147483647, 2147483647u},
        {"2147483648", std::nullopt, 2147483648u},
        {"-2147483648", -2147483648, std::nullopt},
        {"-2147483649", std::nullopt, std::nullopt},
        {"4294967295", std::nullopt, 4294967295u},
        {"4294967296", std::nullopt, std::nullopt},
        {"18446744073709551615", std::nullopt, std::nullopt},
        {"1e300", std::nullopt, std::nullopt},
        {"-1e300", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
        {"\"5\"", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const nlohmann::json value = nlohmann::json::parse(c.text);
        EXPECT_EQ(wholeNumber<int>(value), c.asInt) << c.text;
        EXPECT_EQ(wholeNumber<std::uint32_t>(value), c.asMask) << c.text;
    }
}

// A value that fits is truncated silently; one that does not gives no value and a single warning
// with the setting's name and the number.
TEST(CheckedConversion, StoredSettingBeyondIntIsIgnoredWithAWarning)
{
    struct Case {
        double value;
        std::optional<int> expected;
        std::string warning;
    };
    const Case cases[] = {
        {91.7, 91, ""},
        {-3.2, -3, ""},
        {1e300, std::nullopt, "Ignoring stored disk_space_monitor_thresh value 1e+300"},
        {-kInf, std::nullopt, "Ignoring stored disk_space_monitor_thresh value -inf"},
        {kNaN, std::nullopt, "Ignoring stored disk_space_monitor_thresh value nan"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the lines counted below belong to this one call.
        LogCapture log("GUIBackend");
        EXPECT_EQ(storedWholeNumber("disk_space_monitor_thresh", c.value), c.expected) << c.value;
        const auto lines = log.lines();
        if (c.warning.empty()) {
            EXPECT_TRUE(lines.empty()) << c.value;
        } else {
            // Stops the test unless there is exactly one line, because lines[0] is read next.
            ASSERT_EQ(lines.size(), 1u) << c.value;
            EXPECT_EQ(lines[0].level, spdlog::level::warn);
            EXPECT_EQ(lines[0].text, c.warning);
        }
    }
}

} // namespace
