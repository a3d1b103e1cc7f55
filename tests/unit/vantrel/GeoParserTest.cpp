/*
 * Checks the built-in H64 helmet geometry by its properties instead of against a stored table, and
 * the text forms of numbers and sensor ids at the ends of their ranges.
 */
#include <vantrel/GeoParser.h>
#include <vantrel/VantrelUtils.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using Vantrel::GeoParser;

TEST(GeoParser, BuiltInHelmetFromTypeAloneAndWithVersion)
{
    const GeoParser byType("H64");
    const GeoParser byVersion("H64", "1.0");
    for (const GeoParser* g : {&byType, &byVersion}) {
        EXPECT_EQ(g->GetName(), "H64");
        ASSERT_EQ(g->GetLocations().size(), 64u);
        const std::vector<std::string> regions = {"Frontal", "Left Temporal", "Right Temporal", "Central", "Parietal", "Occipital"};
        EXPECT_EQ(g->GetRegions(), regions);
        // The region sizes must add up to the number of locations, so leaving one coil out or
        // listing one twice shifts the total.
        size_t total = 0;
        for (const auto& r : regions) {
            const auto names = g->GetCoilsByRegion(r);
            EXPECT_FALSE(names.empty()) << r;
            total += names.size();
        }
        EXPECT_EQ(total, 64u);
    }
    EXPECT_TRUE(byType.GetCoilsByRegion("Nowhere").empty());
}

TEST(GeoParser, LocationsHaveRightHandedFramesAndPlacesInsideTheMap)
{
    const GeoParser g("H64", "1.0");
    std::set<std::string> names;
    for (const auto& loc : g.GetLocations()) {
        SCOPED_TRACE(loc.name);
        EXPECT_TRUE(names.insert(loc.name).second);
        const double r = std::sqrt(loc.x * loc.x + loc.y * loc.y + loc.z * loc.z);
        // Accepts a distance of 0.10 to 0.12 from the origin.
        EXPECT_NEAR(r, 0.11, 0.01);
        const auto& x = loc.xAxis;
        const auto& y = loc.yAxis;
        const auto& z = loc.zAxis;
        // z outward, unit axes, x = y cross z
        EXPECT_GT(z[0] * loc.x + z[1] * loc.y + z[2] * loc.z, 0.0);
        EXPECT_NEAR(y[0] * z[0] + y[1] * z[1] + y[2] * z[2], 0.0, 1e-9);
        EXPECT_NEAR(x[0], y[1] * z[2] - y[2] * z[1], 1e-9);
        EXPECT_NEAR(x[1], y[2] * z[0] - y[0] * z[2], 1e-9);
        EXPECT_NEAR(x[2], y[0] * z[1] - y[1] * z[0], 1e-9);
        // The map is a disc around (50, 52) with radius 43, so x2d lies between 7 and 93 and y2d
        // between 9 and 95.
        const double dx = loc.x2d - 50.0, dy = loc.y2d - 52.0;
        EXPECT_LT(std::sqrt(dx * dx + dy * dy), 43.0);
        EXPECT_GT(loc.x2d, 0.0f);
        EXPECT_GT(loc.y2d, 0.0f);
    }
}

TEST(GeoParser, UnknownTypeIsEmptyAndNamedAfterTheType)
{
    const GeoParser g("X12", "9.9");
    EXPECT_EQ(g.GetName(), "X12");
    EXPECT_TRUE(g.GetLocations().empty());
    EXPECT_TRUE(g.GetRegions().empty());
    // A known type with an unknown version gives no locations; it does not fall back to version
    // 1.0.
    EXPECT_EQ(GeoParser("H64", "2.0").GetLocations().size(), 0u);
}

TEST(VantrelUtils, HexAndIdTexts)
{
    EXPECT_EQ(Vantrel::VantrelUtils::Uint64ToHexString(255), "0x00000000000000ff");
    EXPECT_EQ(Vantrel::VantrelUtils::Uint64ToHexString(0), "0x0000000000000000");
    EXPECT_EQ(Vantrel::VantrelUtils::Uint64ToHexString(~0ull), "0xffffffffffffffff");
    EXPECT_EQ(Vantrel::VantrelUtils::SensorIdToText(0), "000000");
    EXPECT_EQ(Vantrel::VantrelUtils::SensorIdToText(35), "00000Z");
    // The largest id that fits six base-36 digits is 2176782335. It exceeds a signed 32-bit
    // integer, so the product is computed unsigned.
    EXPECT_EQ(Vantrel::VantrelUtils::SensorIdToText(36u * 36 * 36 * 36 * 36 * 36 - 1), "ZZZZZZ");
}
