/*
 * Checks the default scalings, their text form, and how ScalingModel takes typed texts, steps,
 * counts uses and restores what was stored. The model tests run on the fixture's settings and read
 * them back through stored(), so they see what was written as well as what the model reports.
 * ScalingLog puts the model's signals into one ordered list; take() empties it, so a comparison
 * covers just the signals since the previous one. Numbers are compared as mantissa and exponent
 * because one value can have several forms, such as 0.5 and 5e-1.
 */
#include "models/ScalingModel.h"

#include "FreshSettings.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cfloat>
#include <string>
#include <vector>

namespace {

class ScalingModelTest : public ::testing::Test
{
protected:
    // Needed between the cases of a loop: addDataType() restores a stored scaling, so a text saved
    // by one case would otherwise become the starting value of the next.
    void emptySettings() { settings.reset(); }

    // Reads the configuration directly, past the model. An empty optional means that nothing is
    // stored for the type, which differs from a stored text the model cannot use.
    static std::optional<std::string> stored(const char* dataType)
    {
        return VantrelConfig::instance()->getDataTypeScaling(dataType);
    }

    FreshSettings settings;
};

// Every signal, in order, by name; scalingUpdated with its arguments.
class ScalingLog
{
public:
    // The connections use context as receiver, so they end with the log and no lambda runs on a
    // destroyed object when the model outlives it.
    explicit ScalingLog(ScalingModel& m)
    {
        QObject::connect(&m, &ScalingModel::displayNameListChanged, &context, [this] { names.emplace_back("names"); });
        QObject::connect(&m, &ScalingModel::activeScalingChanged, &context, [this] { names.emplace_back("active"); });
        QObject::connect(&m, &ScalingModel::scalingUpdated, &context, [this](uint32_t dt, ScalingType f) {
            names.push_back("updated " + std::to_string(dt) + " " + renderScaling(f).toStdString());
        });
    }
    // Hands over the collected names and leaves an empty list for the next step.
    std::vector<std::string> take() { return std::exchange(names, {}); }
    std::vector<std::string> names;

private:
    QObject context;
};

using Names = std::vector<std::string>;

TEST(ScalingDefaults, TableAndUnknownNumbers)
{
    struct Row {
        uint32_t type;
        float mantissa;
        int exponent;
        const char* shown;
    };
    // Keys match as whole numbers: 0x84 and 0x184 give 5 but 0x284 gives 200m, and 0x11A falls
    // back to 1u although 0x1A has an entry. Mantissa 2 with exponent 8 is 2e8, shown as 200M.
    const std::vector<Row> rows = {
        {0x00, 5, -1, "500m"}, {0x01, 1, 0, "1"}, {0x02, 2, -3, "2m"}, {0x03, 1, -1, "100m"},
        {0x04, 1, 0, "1"}, {0x08, 1, 0, "1"}, {0x09, 1, -2, "10m"}, {0x0A, 2, -3, "2m"},
        {0x0D, 2, -3, "2m"}, {0x0E, 1, -4, "100u"}, {0x0F, 2, -3, "2m"}, {0x10, 2, -3, "2m"},
        {0x11, 1, 0, "1"}, {0x18, 1, 0, "1"}, {0x19, 1, -1, "100m"}, {0x1A, 1, -9, "1n"},
        {0x1B, 1, -9, "1n"}, {0x1C, 1, -9, "1n"}, {0x83, 1, 0, "1"}, {0x84, 5, 0, "5"},
        {0x184, 5, 0, "5"}, {0x284, 2, -1, "200m"}, {0x384, 2, -1, "200m"}, {0x85, 1, 0, "1"},
        {0x86, 1, -1, "100m"}, {0x87, 2, 8, "200M"}, {0x187, 2, 8, "200M"}, {0xC87, 2, 8, "200M"},
        {0x89, 1, -1, "100m"}, {0x8B, 4, -2, "40m"}, {0x8D, 2, -3, "2m"}, {0x8F, 1, 0, "1"},
        {0xC0, 146, 0, "146"}, {0xC1, 12, 0, "12"}, {0xC2, 1, 0, "1"}, {0xC3, 10, 0, "10"},
        // Not in the table: no masking of the high bits.
        {0x1A1, 1, -6, "1u"}, {0xC4, 1, -6, "1u"}, {0xD87, 1, -6, "1u"}, {0x11A, 1, -6, "1u"},
        {0x1D, 1, -6, "1u"}, {0xFFFFFFFF, 1, -6, "1u"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        const ScalingType s = defaultScaling(r.type);
        EXPECT_EQ(s.mantissa, r.mantissa);
        EXPECT_EQ(s.exponent, r.exponent);
        EXPECT_EQ(renderScaling(s), r.shown);
    }
    // 57 keys: count the numbers below 0x1000 that have an entry of their own.
    int keys = 0;
    // An entry is recognised by differing from the fallback 1e-6, so one with exactly that value
    // would not be counted.
    for (uint32_t t = 0; t < 0x1000; ++t) {
        const ScalingType s = defaultScaling(t);
        keys += !(s.mantissa == 1.0f && s.exponent == -6);
    }
    EXPECT_EQ(keys, 57);
}

TEST(ScalingRender, PrefixBandsFollowTheExponent)
{
    // The exponent alone picks the prefix, and what is left of it multiplies the mantissa. {5,
    // -10} lies in the pico band and gives 5 * 100 = 500p; {0.5, -3} stays 0.5m and does not
    // become 500u.
    const std::vector<std::pair<ScalingType, const char*>> cases = {
        {{1, -18}, "1a"}, {{5, -16}, "500a"}, {{1, -15}, "1f"}, {{5, -10}, "500p"}, {{0.5f, -3}, "0.5m"},
        {{146, 0}, "146"}, {{2, 4}, "20k"}, {{1, 1}, "10"}, {{1, 9}, "1G"}, {{1, 12}, "1T"}, {{1, 14}, "100T"},
    };
    for (const auto& [s, text] : cases)
        EXPECT_EQ(renderScaling(s), text);
}

TEST_F(ScalingModelTest, TypedTexts)
{
    struct Case {
        const char* text;
        bool applied;
        float mantissa;
        int exponent;
        const char* shown;
    };
    // The form typed decides the split: 500m becomes 5 and -1, while 0.5 keeps mantissa 0.5 and
    // exponent 0. 1e38k is 1e41, above the largest float, and 1e-40 is below the smallest normal
    // one.
    const std::vector<Case> cases = {
        {"500m", true, 5, -1, "500m"}, {"0.5", true, 0.5f, 0, "0.5"}, {"5e-1", true, 0.5f, 0, "0.5"},
        {"20k", true, 2, 4, "20k"}, {"10", true, 1, 1, "10"}, {" 2 m", true, 2, -3, "2m"},
        {"", false, 0, 0, ""}, {"m", false, 0, 0, ""}, {"abc", false, 0, 0, ""}, {"5mV", false, 0, 0, ""},
        {"1,000", false, 0, 0, ""},
        // Never usable by the renderer.
        {"0", false, 0, 0, ""}, {"-5u", false, 0, 0, ""}, {"nan", false, 0, 0, ""}, {"inf", false, 0, 0, ""},
        {"1e38k", false, 0, 0, ""}, {"1e-40", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        emptySettings();
        ScalingModel m;
        m.addDataType("bz");
        // Makes another type active first. A refused text then shows up as a change of the active
        // type, and an accepted one can be seen to leave it alone.
        m.resetScaling("other");
        ScalingLog log(m);
        m.setScaling("bz", c.text);
        const ScalingType s = m.scalingForDataType("bz");
        if (c.applied) {
            EXPECT_EQ(s.mantissa, c.mantissa);
            EXPECT_EQ(s.exponent, c.exponent);
            // 26 is 0x1A, the stream type of bz. The active signal comes with an accepted text
            // even though the active type stays "other".
            EXPECT_EQ(log.take(), (Names{"updated 26 " + std::string(c.shown), "active"}));
            EXPECT_EQ(stored("bz"), std::string(c.shown));
            EXPECT_EQ(m.activeDataType(), "other");
        } else {
            // Unchanged, nothing stored; the data type becomes the active one.
            EXPECT_EQ(s.mantissa, 1.0f);
            EXPECT_EQ(s.exponent, -9);
            EXPECT_EQ(log.take(), Names{"active"});
            EXPECT_EQ(m.activeDataType(), "bz");
            EXPECT_EQ(m.activeScaling(), "1n");
            // Already active: re-selecting emits nothing.
            m.setScaling("bz", c.text);
            EXPECT_TRUE(log.take().empty());
        }
    }
    EXPECT_EQ(stored("nothing"), std::nullopt);
}

// Increasing the scale goes down the 1-2-5 series and decreasing goes up it, with the exponent
// changing where a decade is crossed: 1n increased is 500p, that is 5 and -10.
TEST_F(ScalingModelTest, Stepping)
{
    struct Case {
        const char* dataType;
        const char* typed; // nothing: the data type's default
        bool increase;
        const char* after;
        float mantissa;
        int exponent;
    };
    // A value between two steps goes to its neighbour in the chosen direction: 3 to 2, 7 to 5, the
    // 40m default of hpiin to 20m or 50m. Increasing a typed 0.5 gives 500m, the same value
    // brought into the form of the series.
    const std::vector<Case> cases = {
        {"bz", nullptr, true, "500p", 5, -10}, {"bz", "500p", false, "1n", 1, -9},
        {"trig", "5", false, "10", 1, 1}, {"trig", "2", true, "1", 1, 0}, {"trig", "5", true, "2", 2, 0},
        {"trig", "2", false, "5", 5, 0}, {"trig", "1", false, "2", 2, 0}, {"trig", "0.5", false, "1", 1, 0},
        {"trig", "0.5", true, "500m", 5, -1}, {"trig", "3", true, "2", 2, 0}, {"trig", "7", true, "5", 5, 0},
        // Defaults off the 1-2-5 series come onto it with the first step.
        {"coilnum", nullptr, true, "5", 5, 0}, {"coilnum", nullptr, false, "10", 1, 1},
        {"hpiin", nullptr, true, "20m", 2, -2}, {"hpiin", nullptr, false, "50m", 5, -2},
        {"ptcvol", nullptr, true, "5", 5, 0}, {"ptcvol", nullptr, false, "10", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dataType) + " " + (c.typed ? c.typed : "default") + (c.increase ? " +" : " -"));
        emptySettings();
        ScalingModel m;
        m.addDataType(c.dataType);
        if (c.typed)
            m.setScaling(c.dataType, c.typed);
        c.increase ? m.increaseScale(c.dataType) : m.decreaseScale(c.dataType);
        const ScalingType s = m.scalingForDataType(c.dataType);
        EXPECT_EQ(s.mantissa, c.mantissa);
        EXPECT_EQ(s.exponent, c.exponent);
        EXPECT_EQ(renderScaling(s), c.after);
        EXPECT_EQ(stored(c.dataType), std::string(c.after));
    }
}

TEST_F(ScalingModelTest, SteppingStopsAtTheFloatRange)
{
    ScalingModel m;
    m.addDataType("bz");
    m.setScaling("bz", "10T");
    // Three steps make a decade, so about 76 reach the largest float from 10T; 200 are certain to
    // hit the stop.
    for (int i = 0; i < 200; ++i)
        m.decreaseScale("bz");
    const ScalingType top = m.scalingForDataType("bz");
    EXPECT_LE(double(top.mantissa) * std::pow(10.0, top.exponent), double(FLT_MAX));
    // Created after the loop, so it records just the one step beyond the limit, which must neither
    // signal nor alter the stored text.
    ScalingLog log(m);
    m.decreaseScale("bz");
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(stored("bz"), renderScaling(top).toStdString());

    // The way down covers some 76 decades, about 228 steps, so 400 reach the lower stop.
    for (int i = 0; i < 400; ++i)
        m.increaseScale("bz");
    const ScalingType bottom = m.scalingForDataType("bz");
    EXPECT_GE(double(bottom.mantissa) * std::pow(10.0, bottom.exponent), double(FLT_MIN));
    log.take();
    m.increaseScale("bz");
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(stored("bz"), renderScaling(bottom).toStdString());
}

TEST_F(ScalingModelTest, UseCountsLabelsAndActiveType)
{
    ScalingModel m;
    // Without an active type the fallback scaling is reported.
    EXPECT_EQ(m.activeScaling(), "1u");
    ScalingLog log(m);
    m.addDataType("bz");
    m.addDataType("bz");
    m.addDataType("unknowntype");
    m.addDataType("trig");
    // Four additions give three signals: the second bz raises its use count and leaves the list of
    // names as it was.
    EXPECT_EQ(log.take(), (Names{"names", "names", "names"}));
    EXPECT_EQ(m.displayNameList(), QStringList({"bz [T]", "trig", "unknowntype"}));
    EXPECT_EQ(m.useCount("bz"), 2);
    EXPECT_EQ(renderScaling(m.scalingForDataType("unknowntype")), "1u");
    EXPECT_EQ(renderScaling(m.scalingForDataType("by")), "1n"); // no entry: library default

    // Labels and bare names both address the entry.
    m.increaseScale("bz [T]");
    m.increaseScale("bz");
    // Two steps from the default 1n: 500p, then 200p.
    EXPECT_EQ(renderScaling(m.scalingForDataType("bz")), "200p");
    log.take();
    // Makes bz active but keeps its stepped scaling. The repeat under the bare name finds it
    // active already, hence a single signal below.
    m.resetScaling("bz [T]");
    EXPECT_EQ(m.activeDataType(), "bz");
    EXPECT_EQ(m.activeScaling(), "200p");
    m.resetScaling("bz");
    EXPECT_EQ(log.take(), Names{"active"});

    // Stepping a type without entry changes nothing.
    m.increaseScale("by");
    EXPECT_TRUE(log.take().empty());
    // An unresolved type is stepped and stored, but carries no stream type.
    m.increaseScale("unknowntype");
    EXPECT_EQ(log.take(), Names{"active"});

    // Lowers the count from 2 to 1, so the entry and its label stay. The next removal takes them
    // away, and a further one finds nothing.
    m.removeDataType("bz");
    EXPECT_TRUE(log.take().empty());
    EXPECT_TRUE(m.displayNameList().contains("bz [T]"));
    m.removeDataType("bz");
    EXPECT_EQ(log.take(), Names{"names"});
    EXPECT_EQ(m.displayNameList(), QStringList({"trig", "unknowntype"}));
    m.removeDataType("bz");
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(m.activeDataType(), "bz"); // stays, though erased
    // With its entry gone the type is back at its default, not at the 200p it was stepped to.
    EXPECT_EQ(m.activeScaling(), "1n");
}

TEST_F(ScalingModelTest, StoredScalingIsRestored)
{
    {
        ScalingModel first;
        first.addDataType("ain");
        first.setScaling("ain [V]", "500m");
    }
    // Typed under the label with its unit, stored under the bare name.
    EXPECT_EQ(stored("ain"), "500m");

    ScalingModel second;
    ScalingLog log(second);
    second.addDataType("ain");
    // The restored scaling is announced before the list of names changes. 134 is 0x86, whose
    // default is 100m, so 500m can have come just from the settings.
    EXPECT_EQ(log.take(), (Names{"updated 134 500m", "active", "names"}));
    EXPECT_EQ(renderScaling(second.scalingForDataType("ain")), "500m");
}

TEST_F(ScalingModelTest, UnusableStoredScalingIsIgnored)
{
    // 1e39 is a valid number but exceeds the float range of about 3.4e38. Whichever text is
    // refused, the type keeps its default of 40m and the stored text is not overwritten.
    for (const char* text : {"0", "-5u", "nan", "abc", "1e39"}) {
        SCOPED_TRACE(text);
        VantrelConfig::instance()->setDataTypeScaling("hpiin", text);
        ScalingModel m;
        ScalingLog log(m);
        m.addDataType("hpiin");
        EXPECT_EQ(log.take(), (Names{"active", "names"}));
        EXPECT_EQ(m.activeDataType(), "hpiin");
        EXPECT_EQ(m.activeScaling(), "40m");
        EXPECT_EQ(stored("hpiin"), std::string(text));
    }
}

// A signal argument needs a copy constructor, for instance to be queued, but no default one.
// Giving ScalingType a default constructor or comparison operators would make this test fail.
TEST(ScalingTypeMeta, CarriedBySignalWithoutDefaultConstruction)
{
    const QMetaType type = QMetaType::fromType<ScalingType>();
    EXPECT_STREQ(type.name(), "ScalingType");
    EXPECT_EQ(type.iface()->defaultCtr, nullptr);
    EXPECT_NE(type.iface()->copyCtr, nullptr);
    EXPECT_FALSE(type.isEqualityComparable());
    EXPECT_FALSE(type.isOrdered());
}

} // namespace
