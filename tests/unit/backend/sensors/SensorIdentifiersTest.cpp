// Device texts of sensors and failures, and the output bit masks.
#include "backend/console/BitMask.h"
#include "backend/sensors/SensorIdentifiers.h"

#include <gtest/gtest.h>

namespace {

// Pins how numbers become sensor names, failure codes and bit masks, including the values at and
// past each range's edge. Each IdCase pairs an id with its text, or with nullopt where the id has
// no six-digit form.
struct IdCase {
    uint32_t id;
    std::optional<std::string> text;
};

class SensorIdText : public ::testing::TestWithParam<IdCase> {};

TEST_P(SensorIdText, IsSixBase36DigitsOrRefused)
{
    EXPECT_EQ(sensors::sensorIdText(GetParam().id), GetParam().text);
}

// Each place is worth 36 times the one to its right: 36 gives "000010" and 1296, 36 squared,
// "000100".
INSTANTIATE_TEST_SUITE_P(Identifiers, SensorIdText,
    ::testing::Values(IdCase{0, "000000"}, IdCase{36, "000010"}, IdCase{1296, "000100"}, IdCase{35, "00000Z"},
        IdCase{sensors::kSensorIdLimit - 1, "ZZZZZZ"},
        // Six lowest digits of 36^6 would be "000000" again: another sensor's name.
        IdCase{sensors::kSensorIdLimit, std::nullopt}, IdCase{0xFFFFFFFFu, std::nullopt}));

TEST(FailureCodeText, EightLowerCaseHexDigits)
{
    EXPECT_EQ(sensors::failureCodeText(31), "0x0000001f");
    EXPECT_EQ(sensors::failureCodeText(0), "0x00000000");
    EXPECT_EQ(sensors::failureCodeText(0xDEADBEEFu), "0xdeadbeef");
}

TEST(BitMaskFromNumbers, SetsBitsOneToThirtyTwoOnly)
{
    EXPECT_EQ(bitMaskFromNumbers({}), 0u);
    EXPECT_EQ(bitMaskFromNumbers({1}), 1u);
    EXPECT_EQ(bitMaskFromNumbers({1, 3, 32}), 0x80000005u);
    // Number n sets bit n-1, so the repeated 2 gives 2 once; 0, -1, 33 and 64 add nothing.
    EXPECT_EQ(bitMaskFromNumbers({0, -1, 33, 64, 2, 2}), 2u);
}

} // namespace
