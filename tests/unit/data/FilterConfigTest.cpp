/*
 * Pins how a filter record is defaulted, named, read from JSON, written back, numbered and
 * printed. Most of the reading rules live in a table whose rows pass through one parameterized
 * test: each row gives JSON text and either the expected record or a fragment of the expected
 * exception. Valid rows may also go on through the writer, so both directions are checked on the
 * same record. The remaining tests build records directly and cover non-finite values, the id
 * sequence shared by successive reads, and the text a logger produces from a record.
 */
#include "data/FilterConfig.h"

#include "LogCapture.h"

#include <app/Logging.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using json = nlohmann::json;

namespace {

// The id defaults to 0 because the writer tests don't look at it; the logger test passes its own
// ids, since they appear in the printed text.
FilterConfig makeConfig(FilterClass cls, int channel, double freq, int order, FilterType type, bool enabled,
                        double notchDelta, uint32_t id = 0)
{
    FilterConfig c;
    c.filterClass = cls;
    c.channel = channel;
    c.freq = freq;
    c.order = order;
    c.type = type;
    c.enabled = enabled;
    c.notchDelta = notchDelta;
    c.id = id;
    return c;
}

} // namespace

// The value -1.0 in freq and notchDelta stands for "not entered". The writer test further down
// relies on the same value when it replaces NaN and infinity.
TEST(FilterConfig, DefaultRecordCarriesTheNewFilterDefaults)
{
    const FilterConfig c;
    EXPECT_EQ(c.freq, -1.0);
    EXPECT_EQ(c.order, 2);
    EXPECT_EQ(c.type, FilterClassWrapper::FilterTypeButterworth);
    EXPECT_FALSE(c.enabled);
    EXPECT_EQ(c.channel, 0);
    EXPECT_EQ(c.notchDelta, -1.0);
}

// Probes both sides of the table's edge: channel 6 is the last one with a name, 7 the first
// without. The negative class index matters as well, because a check against the upper bound alone
// would let -1 through.
TEST(FilterConfig, NameLookupsGiveUnknownOutsideTheTables)
{
    EXPECT_EQ(filterClassName(FilterClassWrapper::FilterClassNotch), "Notch");
    EXPECT_EQ(filterClassName(FilterClassWrapper::FilterClassUnknown), "Unknown");
    EXPECT_EQ(filterClassName(-1), "Unknown");
    EXPECT_EQ(filterTypeName(FilterClassWrapper::FilterTypeUnknown), "Unknown");
    EXPECT_EQ(filterChannelName(6), "Trig");
    EXPECT_EQ(filterChannelName(7), "Unknown");
    EXPECT_EQ(filterChannelName(1000), "Unknown");
}

// One row of the reading table. Class, channel and type are expected as plain integers, so a row
// also pins the numeric values behind the names, for example 3 for "Notch" and 5 for "Mag". In
// rows that expect an exception these fields are just zero fillers.
struct ReadCase {
    // Becomes the suffix of the test's name, so it has to be unique in the table and made of
    // characters GoogleTest accepts there.
    const char* name;
    // Must be well-formed JSON even in the rows that expect an exception, because it is parsed
    // before the try block; only its content may be wrong.
    const char* text;
    // expected record (only compared when malformed is empty)
    int filterClass, channel;
    double freq;
    int order, type;
    bool enabled;
    double notchDelta;
    const char* malformed; // a fixed part of the exception text; empty when the object is valid
    const char* writtenBack; // JSON written back by the writer; empty to skip
};

class FilterConfigJsonRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FilterConfigJsonRead, ReadsAsSettled)
{
    const ReadCase& c = GetParam();
    const json value = json::parse(c.text);
    // An empty fragment selects the valid path, so a row that expects a failure must name some
    // part of the message or it would be compared as a record.
    if (std::string(c.malformed).empty()) {
        const FilterConfig r = filterConfigFromJson(value);
        EXPECT_EQ(r.filterClass, c.filterClass);
        EXPECT_EQ(r.channel, c.channel);
        EXPECT_EQ(r.freq, c.freq);
        EXPECT_EQ(r.order, c.order);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.enabled, c.enabled);
        EXPECT_EQ(r.notchDelta, c.notchDelta);
        // Both sides are compared as JSON values, so key order and spacing in the row don't
        // matter.
        if (std::string(c.writtenBack).size())
            EXPECT_EQ(filterConfigToJson(r), json::parse(c.writtenBack));
    } else {
        try {
            filterConfigFromJson(value);
            // Reached only if the reader accepted the value; without it a malformed row would pass
            // silently.
            FAIL() << "no exception for " << c.text;
        } catch (const json::exception& e) {
            // Only a fragment is searched for, since the library puts its own prefix with an error
            // number before the message.
            EXPECT_NE(std::string(e.what()).find(c.malformed), std::string::npos) << e.what();
        }
    }
}

// Names match exactly: "all" in lower case becomes channel 7, unknown, just as "Bx" does, and
// unknown names are accepted rather than refused. Order is lenient: 4.7 gives 4, -4.7 gives -4 and
// true gives 1, but 3000000000 exceeds the int maximum of 2147483647 and throws. Freq is strict,
// so true is refused there. A notchDelta is required for Notch and type-checked for Line, while
// High Pass ignores even the string "x" and keeps -1.
INSTANTIATE_TEST_SUITE_P(
    Rules, FilterConfigJsonRead,
    ::testing::Values(
        ReadCase{"notchMag",
                 R"({"class":"Notch","channel":"Mag","type":"Butterworth","freq":50,"order":4,"enabled":true,"notchDelta":2})",
                 3, 5, 50.0, 4, 0, true, 2.0, "",
                 R"({"channel":"Mag","class":"Notch","enabled":true,"freq":50.0,"notchDelta":2.0,"order":4,"type":"Butterworth"})"},
        ReadCase{"lowPassWithoutDelta",
                 R"({"class":"Low Pass","channel":"All","type":"Chebyshev","freq":40.5,"order":8,"enabled":false})",
                 0, 0, 40.5, 8, 1, false, -1.0, "",
                 R"({"channel":"All","class":"Low Pass","enabled":false,"freq":40.5,"order":8,"type":"Chebyshev"})"},
        ReadCase{"highPassIgnoresDelta",
                 R"({"class":"High Pass","channel":"Bz","type":"Butterworth","freq":1,"order":2,"enabled":true,"notchDelta":"x"})",
                 1, 1, 1.0, 2, 0, true, -1.0, "", ""},
        ReadCase{"unknownNames",
                 R"({"class":"Band Pass","channel":"Bx","type":"Bessel","freq":1,"order":2,"enabled":true})",
                 4, 7, 1.0, 2, 2, true, -1.0, "",
                 R"({"channel":"Unknown","class":"Unknown","enabled":true,"freq":1.0,"order":2,"type":"Unknown"})"},
        ReadCase{"lowerCaseAll", R"({"class":"Line","channel":"all","type":"Butterworth","freq":50,"order":8,"enabled":true,"notchDelta":3})",
                 2, 7, 50.0, 8, 0, true, 3.0, "", ""},
        ReadCase{"orderFloatTruncates", R"({"class":"Low Pass","channel":"All","type":"Butterworth","freq":1,"order":4.7,"enabled":true})",
                 0, 0, 1.0, 4, 0, true, -1.0, "", ""},
        ReadCase{"orderNegativeFloatTruncates", R"({"class":"Low Pass","channel":"All","type":"Butterworth","freq":1,"order":-4.7,"enabled":true})",
                 0, 0, 1.0, -4, 0, true, -1.0, "", ""},
        ReadCase{"orderTrue", R"({"class":"Low Pass","channel":"All","type":"Butterworth","freq":1,"order":true,"enabled":true})",
                 0, 0, 1.0, 1, 0, true, -1.0, "", ""},
        ReadCase{"orderFalse", R"({"class":"Low Pass","channel":"All","type":"Butterworth","freq":1,"order":false,"enabled":true})",
                 0, 0, 1.0, 0, 0, true, -1.0, "", ""},
        ReadCase{"notchWithoutDelta", R"({"class":"Notch","channel":"All","type":"Butterworth","freq":50,"order":4,"enabled":true})",
                 0, 0, 0, 0, 0, false, 0, "key 'notchDelta' not found", ""},
        ReadCase{"lineDeltaBoolean", R"({"class":"Line","channel":"All","type":"Butterworth","freq":50,"order":4,"enabled":true,"notchDelta":true})",
                 0, 0, 0, 0, 0, false, 0, "type must be number, but is boolean", ""},
        ReadCase{"freqTrue", R"({"class":"Low Pass","channel":"All","type":"Butterworth","freq":true,"order":2,"enabled":true})",
                 0, 0, 0, 0, 0, false, 0, "type must be number, but is boolean", ""},
        ReadCase{"freqString", R"({"class":"Low Pass","channel":"All","type":"Butterworth","freq":"50","order":2,"enabled":true})",
                 0, 0, 0, 0, 0, false, 0, "type must be number, but is string", ""},
        ReadCase{"classNumber", R"({"class":2,"channel":"All","type":"Butterworth","freq":50,"order":2,"enabled":true})",
                 0, 0, 0, 0, 0, false, 0, "type must be string, but is number", ""},
        ReadCase{"enabledString", R"({"class":"Low Pass","channel":"All","type":"Butterworth","freq":50,"order":2,"enabled":"yes"})",
                 0, 0, 0, 0, 0, false, 0, "type must be boolean, but is string", ""},
        ReadCase{"missingType", R"({"class":"Low Pass","channel":"All","freq":50,"order":2,"enabled":true})",
                 0, 0, 0, 0, 0, false, 0, "key 'type' not found", ""},
        ReadCase{"orderString", R"({"class":"Low Pass","channel":"All","type":"Butterworth","freq":50,"order":"2","enabled":true})",
                 0, 0, 0, 0, 0, false, 0, "type must be number, but is string", ""},
        ReadCase{"orderBeyondInt", R"({"class":"Low Pass","channel":"All","type":"Butterworth","freq":50,"order":3000000000,"enabled":true})",
                 0, 0, 0, 0, 0, false, 0, "outside the int range", ""},
        ReadCase{"orderFloatBeyondInt", R"({"class":"Low Pass","channel":"All","type":"Butterworth","freq":50,"order":-1e300,"enabled":true})",
                 0, 0, 0, 0, 0, false, 0, "outside the int range", ""},
        ReadCase{"notAnObjectString", R"("Low Pass")", 0, 0, 0, 0, 0, false, 0,
                 "cannot use operator[] with a string argument with string", ""},
        ReadCase{"notAnObjectArray", R"([1,2])", 0, 0, 0, 0, 0, false, 0,
                 "cannot use operator[] with a string argument with array", ""}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// JSON has no NaN or infinity, and the library would dump them as null, which is not a number when
// read back. Writing -1.0 instead keeps the saved record readable.
TEST(FilterConfig, WriterKeepsNotchDeltaOnlyForLineAndNotchAndNeverWritesNonFinite)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const json notch = filterConfigToJson(makeConfig(FilterClassWrapper::FilterClassNotch, 0, nan, 4,
                                                     FilterClassWrapper::FilterTypeButterworth, true, INFINITY));
    EXPECT_EQ(notch.at("freq"), -1.0);
    EXPECT_EQ(notch.at("notchDelta"), -1.0);
    const json low = filterConfigToJson(makeConfig(FilterClassWrapper::FilterClassLowPass, 0, 40, 8,
                                                   FilterClassWrapper::FilterTypeChebyshev, false, 3.0));
    // The delta passed in was a valid 3.0, so it is the class that drops the key, not the value.
    EXPECT_FALSE(low.contains("notchDelta"));
    // The exact text holds because the library's default object sorts its keys; freq appears as
    // 40.0 because it is stored as a double.
    EXPECT_EQ(low.dump(), R"({"channel":"All","class":"Low Pass","enabled":false,"freq":40.0,"order":8,"type":"Chebyshev"})");

    // A record that held NaN is written and read back intact, with the "not entered" value.
    const FilterConfig back = filterConfigFromJson(json::parse(notch.dump()));
    EXPECT_EQ(back.freq, -1.0);
    EXPECT_EQ(back.notchDelta, -1.0);
    EXPECT_EQ(back.filterClass, FilterClassWrapper::FilterClassNotch);
}

// Ids are compared relative to the first one, as other tests in the same process may already have
// drawn some. Nothing may draw an id between these calls.
TEST(FilterConfig, RecordsReadOneAfterAnotherGetConsecutiveIds)
{
    const json value = json::parse(R"({"class":"Low Pass","channel":"All","type":"Butterworth","freq":1,"order":2,"enabled":true})");
    const FilterConfig a = filterConfigFromJson(value);
    const FilterConfig b = filterConfigFromJson(value);
    EXPECT_EQ(b.id, a.id + 1);
    // Shows that reading a record and asking for an id directly draw on the same sequence.
    EXPECT_EQ(nextFilterConfigId(), b.id + 1);
}

TEST(FilterConfig, TextFormThroughTheLogger)
{
    LogCapture log;
    const auto logger = vantrel::log::get("GUIBackend");
    logger->info("addFilter: {}", makeConfig(FilterClassWrapper::FilterClassLine, 0, 50, 8,
                                             FilterClassWrapper::FilterTypeButterworth, true, 3.0, 3));
    logger->info("addFilter: {}", makeConfig(FilterClassWrapper::FilterClassNotch, 2, 60.5, 4,
                                             FilterClassWrapper::FilterTypeChebyshev, true, 0.5, 4));
    logger->info("addFilter: {}", makeConfig(FilterClassWrapper::FilterClassUnknown, 7, -1, 2,
                                             FilterClassWrapper::FilterTypeUnknown, false, -1, 5));
    const std::vector<std::string> expected{
        "addFilter: id: 3 class: Line chan: All type: Butterworth freq: 50 order: 8",
        "addFilter: id: 4 class: Notch chan: By type: Chebyshev freq: 60.5 notch delta: 0.5 order: 4",
        "addFilter: id: 5 class: Unknown chan: Unknown type: Unknown freq: -1 order: 2"};
    // Compares the whole list, so an extra, missing or reordered message fails too.
    EXPECT_EQ(log.texts(), expected);
}
