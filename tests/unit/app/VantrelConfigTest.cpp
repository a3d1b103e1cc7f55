/*
 * Exercises VantrelConfig against real JSON files in a temporary HOME and checks three things
 * after its calls: what the getters return, what is on disk and what was logged. A test plants a
 * file or leaves the folder missing, calls load(), reads or stores through the typed getters and
 * setters, and calls saveIfDirty(0s) where the written file matters. isDirty() is the link between
 * storing and saving, so it is checked on both sides of a save. Tables of cases drive the palette,
 * typed read, typed write and unparsable file tests through shared bodies. The tests after them
 * put damaged, oversized or blocked files at the settings path and check what is kept aside.
 */
#include "app/VantrelConfig.h"

#include "TestSupport.h"
#include "app/ConfigFileIo.h"
#include "filesafe/LimitedJson.h"
#include "config/DamagedInput.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using json = nlohmann::json;
using testsupport::readFile;

namespace {

// GoogleTest builds a new fixture for each test, so a test starts with no settings folder and an
// empty log, whatever an earlier one left.
class VantrelConfigTest : public ::testing::Test
{
protected:
    // Spelled out here and not asked of VantrelConfig, so that a changed location fails the tests;
    // the first test compares filePath() with it. The final slash lets file names be appended
    // directly.
    std::string configDir() const { return home.path() + "/.local/share/Vantrel/config/"; }
    std::string settingsPath() const { return configDir() + "vantrel-gui.json"; }

    // Creates the missing folders and replaces existing content, so it can run before a
    // VantrelConfig exists. It has to come before load() to be seen by it.
    void writeSettings(const std::string& content) const { testsupport::writeFile(settingsPath(), content); }

    // Full paths of the files set aside under a ".bad-" name. directory_iterator throws when the
    // folder is missing, so call it after the folder was made. The order is unspecified, which is
    // why callers check for exactly one copy before they use kept[0].
    std::vector<std::string> keptCopies() const
    {
        std::vector<std::string> kept;
        for (const auto& entry : std::filesystem::directory_iterator(configDir())) {
            const std::string name = entry.path().filename().string();
            // rfind with position 0 can match only at the start, which makes it a prefix test. The
            // live file, vantrel-gui.json, lacks the ".bad-" part and is not counted.
            if (name.rfind("vantrel-gui.json.bad-", 0) == 0)
                kept.push_back(entry.path().string());
        }
        return kept;
    }

    // The paths above are built from this folder and HOME points at it, so a VantrelConfig made in
    // a test body works inside it and is gone before HOME is put back.
    testsupport::TempHome home;
    // Lines add up over the whole test. Tests that count per case inside a loop therefore register
    // a second LogCapture there, which takes the logger's name over until the end of the round.
    testsupport::LogCapture log;
};

// Brings optionals of different types to one text form, so that a table needs a single string
// column: an int 2 gives "2", a bool gives "true", and an empty optional gives "absent".
template <typename T>
std::string show(const std::optional<T>& value)
{
    return value ? fmt::format("{}", *value) : std::string("absent");
}

// Every getter, by name, reporting whether it found its setting.
const std::vector<std::pair<std::string, std::function<bool(VantrelConfig&)>>>& allGetters()
{
    // The name serves the failure messages. The getters that take a key are asked for one sample
    // key, and has_value() is used because a stored false or 0 still counts as found.
    static const std::vector<std::pair<std::string, std::function<bool(VantrelConfig&)>>> getters = {
        {"last_version", [](VantrelConfig& c) { return c.getLastVersion().has_value(); }},
        {"data_type_scaling", [](VantrelConfig& c) { return c.getDataTypeScaling("Bz").has_value(); }},
        {"vert_major_grid_spacing", [](VantrelConfig& c) { return c.getVertMajorGridSpacing().has_value(); }},
        {"vert_channel_spacing", [](VantrelConfig& c) { return c.getVertChannelSpacing().has_value(); }},
        {"line_freq", [](VantrelConfig& c) { return c.getLineFreq().has_value(); }},
        {"recording_dir", [](VantrelConfig& c) { return c.getRecordingDir().has_value(); }},
        {"bids_recording_dir", [](VantrelConfig& c) { return c.getBidsRecordingDir().has_value(); }},
        {"recorder_bids_mode", [](VantrelConfig& c) { return c.getRecorderBidsMode().has_value(); }},
        {"disk_space_monitor_thresh", [](VantrelConfig& c) { return c.getDiskSpaceMonitorThresh().has_value(); }},
        {"disk_space_monitor_on_start_enable",
         [](VantrelConfig& c) { return c.getDiskSpaceMonitorOnStartEnable().has_value(); }},
        {"disk_space_monitor_on_recording_enable",
         [](VantrelConfig& c) { return c.getDiskSpaceMonitorOnRecordingEnable().has_value(); }},
        {"warn_on_missing_localization_disable",
         [](VantrelConfig& c) { return c.getWarnOnMissingLocalizationDisable().has_value(); }},
        {"colorblind_palette", [](VantrelConfig& c) { return c.getColorblindPalette().has_value(); }},
        {"features/analysis", [](VantrelConfig& c) { return c.getFeatureFlag("analysis").has_value(); }},
    };
    return getters;
}

// With no file there, load() makes the folder and writes the JSON text null, and still reports
// success. The document stays clean, since what it holds is already on disk.
TEST_F(VantrelConfigTest, FirstStartCreatesTheFolderAndANullFile)
{
    VantrelConfig config;
    EXPECT_TRUE(config.load());
    EXPECT_EQ(readFile(settingsPath()), "null");
    // The capture writes lines as "level|message", so a search text that starts with the level
    // checks both at once.
    EXPECT_EQ(log.count("info|VantrelConfig: Created first time config file: " + settingsPath()), 1);
    EXPECT_FALSE(config.isDirty());
    EXPECT_EQ(VantrelConfig::filePath(), settingsPath());
}

TEST_F(VantrelConfigTest, ExistingFileIsLoaded)
{
    writeSettings(R"({"last_version": "0.12.17"})");
    VantrelConfig config;
    EXPECT_TRUE(config.load());
    EXPECT_EQ(config.getLastVersion(), "0.12.17");
    EXPECT_EQ(log.count("info|VantrelConfig: loaded config file: " + settingsPath()), 1);
}

// Compares the raw text and not the parsed JSON, because key order, the indent of four and the
// missing final newline are what is being fixed here.
TEST_F(VantrelConfigTest, SavedFileHasSortedKeysIndentAndNoFinalNewline)
{
    VantrelConfig config;
    ASSERT_TRUE(config.load());
    // What start-up reads before it stores the running version.
    EXPECT_FALSE(config.getLastVersion());
    // These two reads leave a trace: looking up a setting under data_vis/recording puts the
    // enclosing entries into the document, the innermost as null. They appear in the saved text
    // below although no store touched them.
    EXPECT_FALSE(config.getDiskSpaceMonitorThresh());
    EXPECT_FALSE(config.getRecordingDir());
    EXPECT_FALSE(config.isDirty()) << "reading never marks a change";
    config.setLastVersion("0.12.18");
    EXPECT_TRUE(config.isDirty());

    // With 0s the save is expected to happen within the call, since the flag and the file are
    // checked straight after it.
    config.saveIfDirty(0s);
    EXPECT_FALSE(config.isDirty());
    EXPECT_EQ(readFile(settingsPath()), "{\n"
                                        "    \"data_vis\": {\n"
                                        "        \"recording\": null\n"
                                        "    },\n"
                                        "    \"last_version\": \"0.12.18\"\n"
                                        "}");
}

TEST_F(VantrelConfigTest, SavedFileOrdersEveryObjectAndKeepsUtf8Unescaped)
{
    VantrelConfig config;
    ASSERT_TRUE(config.load());
    config.setLastVersion("0.12.18");
    EXPECT_FALSE(config.getFeatureFlag("analysis"));
    config.setRecordingDir("/data/Müller");
    config.setVertChannelSpacing(3);
    config.setDataTypeScaling("Bz", "1 pT");
    config.setColorblindPalette(2);

    config.saveIfDirty(0s);
    EXPECT_EQ(readFile(settingsPath()), "{\n"
                                        "    \"appearance\": {\n"
                                        "        \"colorblind_palette\": 2\n"
                                        "    },\n"
                                        "    \"data_vis\": {\n"
                                        "        \"data_type_scaling\": {\n"
                                        "            \"Bz\": \"1 pT\"\n"
                                        "        },\n"
                                        "        \"recording\": {\n"
                                        "            \"recording_dir\": \"/data/Müller\"\n"
                                        "        },\n"
                                        "        \"vert_channel_spacing\": 3\n"
                                        "    },\n"
                                        "    \"features\": null,\n"
                                        "    \"last_version\": \"0.12.18\"\n"
                                        "}");
}

// A null document counts as an empty object: nothing is found and nothing is the wrong type. The
// warning count after the loop covers both contents, because the fixture's log spans both rounds.
TEST_F(VantrelConfigTest, NullOrEmptyObjectMakesEveryGetterAbsent)
{
    for (const std::string content : {"null", "{}"}) {
        writeSettings(content);
        VantrelConfig config;
        ASSERT_TRUE(config.load()) << content;
        for (const auto& [name, present] : allGetters())
            EXPECT_FALSE(present(config)) << name << " in " << content;
        EXPECT_FALSE(config.isDirty());
    }
    EXPECT_EQ(log.count("warning|"), 0);
}

// One row of the palette table. appearance holds just the JSON for that member, and name becomes
// part of the test's name, so it must be unique and made of letters and digits.
struct PaletteCase {
    std::string name;
    std::string appearance;
    std::optional<int> palette;
};

class ColorblindPaletteTest : public VantrelConfigTest, public ::testing::WithParamInterface<PaletteCase>
{
};

// colorblind_palette wins when present; otherwise the switch is turned into a number. Mode true
// alone reads as 1, mode false as 0, which is a present value and differs from the empty optional
// given when neither key is there. With palette 2 and mode true the answer is 2.
TEST_P(ColorblindPaletteTest, PaletteFallsBackToTheModeSwitch)
{
    writeSettings(R"({"appearance": )" + GetParam().appearance + "}");
    VantrelConfig config;
    ASSERT_TRUE(config.load());
    EXPECT_EQ(config.getColorblindPalette(), GetParam().palette);
}

INSTANTIATE_TEST_SUITE_P(
    VantrelConfig, ColorblindPaletteTest,
    ::testing::Values(PaletteCase{"PaletteWinsOverMode", R"({"colorblind_palette": 2, "colorblind_mode": true})", 2},
                      PaletteCase{"ModeTrueIsOne", R"({"colorblind_mode": true})", 1},
                      PaletteCase{"ModeFalseIsZeroAndPresent", R"({"colorblind_mode": false})", 0},
                      PaletteCase{"NeitherIsAbsent", R"({})", std::nullopt}),
    [](const ::testing::TestParamInfo<PaletteCase>& info) { return info.param.name; });

// The old switch alone would read as 1. After the store the getter gives 3, yet the switch must
// survive in the file beside the new key.
TEST_F(VantrelConfigTest, StoringAPaletteKeepsTheModeSwitchInTheFile)
{
    writeSettings(R"({"appearance": {"colorblind_mode": true}})");
    VantrelConfig config;
    ASSERT_TRUE(config.load());
    config.setColorblindPalette(3);
    EXPECT_EQ(config.getColorblindPalette(), 3);
    config.saveIfDirty(0s);
    EXPECT_EQ(json::parse(readFile(settingsPath())),
              json::parse(R"({"appearance": {"colorblind_mode": true, "colorblind_palette": 3}})"));
}

// One row of the read table: a whole settings file, a reader that returns its result as text
// through show(), and the setting the warning must name.
struct ReadCase {
    std::string name;
    std::string file;
    std::function<std::string(VantrelConfig&)> read;
    std::string expected;
    std::string warnedSetting; // empty: no warning at all
};

class TypedReadTest : public VantrelConfigTest, public ::testing::WithParamInterface<ReadCase>
{
};

// Reads twice on purpose: the result must not change, the document must stay clean, and the
// warning must not be logged again by the second read.
TEST_P(TypedReadTest, ConvertsOrReportsAbsentWithOneWarning)
{
    const ReadCase& c = GetParam();
    writeSettings(c.file);
    VantrelConfig config;
    ASSERT_TRUE(config.load());

    EXPECT_EQ(c.read(config), c.expected);
    EXPECT_EQ(c.read(config), c.expected) << "a second read gives the same";
    EXPECT_FALSE(config.isDirty());
    if (c.warnedSetting.empty()) {
        EXPECT_EQ(log.count("warning|"), 0);
    } else {
        // The name in the warning is that of the value at fault, which may be an enclosing one:
        // with {"data_vis": 5}, reading recording_dir warns about data_vis.
        const std::string warning = "warning|VantrelConfig: " + c.warnedSetting + " has the wrong type";
        EXPECT_EQ(log.count(warning), 1) << "one warning per setting";
        EXPECT_EQ(log.count(settingsPath()), 2) << "loaded line and the warning name the file";
    }
}

// Readers shared by several rows below. Going through show() puts a converted value and a missing
// one in the same expected column.
auto spacingInt = [](VantrelConfig& c) { return show(c.getVertChannelSpacing()); };
auto spacingFloat = [](VantrelConfig& c) { return show(c.getVertMajorGridSpacing()); };
auto lineFreq = [](VantrelConfig& c) { return show(c.getLineFreq()); };
auto bidsMode = [](VantrelConfig& c) { return show(c.getRecorderBidsMode()); };
auto recordingDir = [](VantrelConfig& c) { return show(c.getRecordingDir()); };
auto lastVersion = [](VantrelConfig& c) { return show(c.getLastVersion()); };

// The rows pin the conversion rules. Int takes reals cut toward zero, so -2.9 gives -2 where
// rounding down would give -3, and true gives 1; 3000000000 is past the int maximum of 2147483647
// and is absent. Float takes booleans but refuses 1e300, far above its largest value of about
// 3.4e38. Double, as used for line_freq, refuses a boolean, and strings and numbers do not turn
// into each other.
INSTANTIATE_TEST_SUITE_P(
    VantrelConfig, TypedReadTest,
    ::testing::Values(
        ReadCase{"IntFromRealTruncates", R"({"data_vis": {"vert_channel_spacing": 2.9}})", spacingInt, "2", ""},
        ReadCase{"IntFromNegativeRealTruncatesTowardZero", R"({"data_vis": {"vert_channel_spacing": -2.9}})",
                 spacingInt, "-2", ""},
        ReadCase{"IntFromBoolean", R"({"data_vis": {"vert_channel_spacing": true}})", spacingInt, "1", ""},
        ReadCase{"IntThatDoesNotFit", R"({"data_vis": {"vert_channel_spacing": 3000000000}})", spacingInt, "absent",
                 "data_vis/vert_channel_spacing"},
        ReadCase{"IntFromString", R"({"data_vis": {"vert_channel_spacing": "3"}})", spacingInt, "absent",
                 "data_vis/vert_channel_spacing"},
        ReadCase{"FloatFromBoolean", R"({"data_vis": {"vert_major_grid_spacing": true}})", spacingFloat, "1", ""},
        ReadCase{"FloatFromInteger", R"({"data_vis": {"vert_major_grid_spacing": 2}})", spacingFloat, "2", ""},
        ReadCase{"FloatThatDoesNotFit", R"({"data_vis": {"vert_major_grid_spacing": 1e300}})", spacingFloat,
                 "absent", "data_vis/vert_major_grid_spacing"},
        ReadCase{"DoubleFromInteger", R"({"data_vis": {"filters": {"line_freq": 60}}})", lineFreq, "60", ""},
        ReadCase{"DoubleRefusesBoolean", R"({"data_vis": {"filters": {"line_freq": true}}})", lineFreq, "absent",
                 "data_vis/filters/line_freq"},
        ReadCase{"BooleanRefusesString", R"({"data_vis": {"recording": {"recorder_bids_mode": "yes"}}})", bidsMode,
                 "absent", "data_vis/recording/recorder_bids_mode"},
        ReadCase{"StringRefusesNumber", R"({"last_version": 5})", lastVersion, "absent", "last_version"},
        ReadCase{"EnclosingValueIsANumber", R"({"data_vis": 5})", recordingDir, "absent", "data_vis"},
        ReadCase{"InnerEnclosingValueIsANumber", R"({"data_vis": {"recording": 5}})", recordingDir, "absent",
                 "data_vis/recording"},
        ReadCase{"FeatureFlag", R"({"features": {"analysis": true}})",
                 [](VantrelConfig& c) { return show(c.getFeatureFlag("analysis")); }, "true", ""},
        ReadCase{"DataTypeScaling", R"({"data_vis": {"data_type_scaling": {"Bz": "1 pT"}}})",
                 [](VantrelConfig& c) { return show(c.getDataTypeScaling("Bz")); }, "1 pT", ""},
        ReadCase{"DiskThreshold", R"({"data_vis": {"recording": {"disk_space_monitor_thresh": 91.7}}})",
                 [](VantrelConfig& c) { return show(c.getDiskSpaceMonitorThresh()); }, "91.7", ""}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// One row of the write table: the file before, the store, and the file expected after. changed is
// the dirty flag between store and save; warned says whether replacing a value of the wrong type
// is logged.
struct WriteCase {
    std::string name;
    std::string file;
    std::function<void(VantrelConfig&)> write;
    std::string expectedFile;
    bool changed;
    bool warned;
};

class TypedWriteTest : public VantrelConfigTest, public ::testing::WithParamInterface<WriteCase>
{
};

// The files are compared as parsed JSON, so layout plays no part. Where changed is false the save
// has nothing to do, and the comparison shows that the planted content stood.
TEST_P(TypedWriteTest, StoresReplacingValuesOfTheWrongType)
{
    const WriteCase& c = GetParam();
    writeSettings(c.file);
    VantrelConfig config;
    ASSERT_TRUE(config.load());

    c.write(config);
    EXPECT_EQ(config.isDirty(), c.changed);
    EXPECT_EQ(log.count("warning|VantrelConfig: replacing"), c.warned ? 1 : 0);
    config.saveIfDirty(0s);
    EXPECT_EQ(json::parse(readFile(settingsPath())), json::parse(c.expectedFile));
}

// A store is compared with what the getter would read: true reads as 1, so storing 1 changes
// nothing and the file keeps true. A real such as 2.9 is convertible and is replaced by 4 without
// a warning, while a string under a boolean or the number 5 where an object belongs is replaced
// with one. A null document is filled in silently.
INSTANTIATE_TEST_SUITE_P(
    VantrelConfig, TypedWriteTest,
    ::testing::Values(
        WriteCase{"BooleanOverString", R"({"data_vis": {"recording": {"recorder_bids_mode": "yes"}}})",
                  [](VantrelConfig& c) { c.setRecorderBidsMode(false); },
                  R"({"data_vis": {"recording": {"recorder_bids_mode": false}}})", true, true},
        WriteCase{"OverEnclosingNumber", R"({"data_vis": 5, "last_version": "1.0.0"})",
                  [](VantrelConfig& c) { c.setVertChannelSpacing(3); },
                  R"({"data_vis": {"vert_channel_spacing": 3}, "last_version": "1.0.0"})", true, true},
        WriteCase{"OverInnerEnclosingNumber", R"({"data_vis": {"recording": 5}})",
                  [](VantrelConfig& c) { c.setRecordingDir("/r"); },
                  R"({"data_vis": {"recording": {"recording_dir": "/r"}}})", true, true},
        WriteCase{"IntEqualToStoredBoolean", R"({"data_vis": {"vert_channel_spacing": true}})",
                  [](VantrelConfig& c) { c.setVertChannelSpacing(1); },
                  R"({"data_vis": {"vert_channel_spacing": true}})", false, false},
        WriteCase{"IntOverReal", R"({"data_vis": {"vert_channel_spacing": 2.9}})",
                  [](VantrelConfig& c) { c.setVertChannelSpacing(4); }, R"({"data_vis": {"vert_channel_spacing": 4}})",
                  true, false},
        WriteCase{"IntoNullDocument", "null", [](VantrelConfig& c) { c.setDataTypeScaling("Bz", "1 pT"); },
                  R"({"data_vis": {"data_type_scaling": {"Bz": "1 pT"}}})", true, false},
        WriteCase{"OtherMembersKept", R"({"features": {"bids": true}, "data_vis": {"recording": {"x": 1}}})",
                  [](VantrelConfig& c) {
                      // The three stores land in data_vis/recording next to "x", a member none of
                      // them names, which must survive like features outside it. The false must
                      // reach the file as a value and not be dropped.
                      c.setDiskSpaceMonitorOnStartEnable(false);
                      c.setDiskSpaceMonitorOnRecordingEnable(true);
                      c.setBidsRecordingDir("/bids");
                  },
                  R"({"features": {"bids": true}, "data_vis": {"recording": {"x": 1,
                      "disk_space_monitor_on_start_enable": false, "disk_space_monitor_on_recording_enable": true,
                      "bids_recording_dir": "/bids"}}})",
                  true, false}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// JSON numbers are written as doubles. 0.1f widened to a double is 0.10000000149011612, and
// narrowing that text again gives the same float, so the round trip loses nothing.
TEST_F(VantrelConfigTest, FloatIsStoredExactlyAndReadBackAsTheSameFloat)
{
    {
        VantrelConfig config;
        ASSERT_TRUE(config.load());
        config.setVertMajorGridSpacing(0.1f);
        config.saveIfDirty(0s);
    }
    EXPECT_NE(readFile(settingsPath()).find("\"vert_major_grid_spacing\": 0.10000000149011612"), std::string::npos)
        << readFile(settingsPath());

    // The first object is gone with its scope, so the value can only come from the file.
    VantrelConfig reloaded;
    ASSERT_TRUE(reloaded.load());
    EXPECT_EQ(reloaded.getVertMajorGridSpacing(), 0.1f);
}

// The file holds the double 0.1, while 0.1f widens to 0.10000000149011612. Compared as doubles
// they would differ and storing an unchanged setting would mark the file dirty; narrowed to float
// they are equal.
TEST_F(VantrelConfigTest, StoringTheValueAlreadyHeldLeavesTheFileClean)
{
    writeSettings(R"({"data_vis": {"recording": {"recording_dir": "/data/recordings"}, "vert_major_grid_spacing": 0.1}})");
    VantrelConfig config;
    ASSERT_TRUE(config.load());
    config.setRecordingDir("/data/recordings");
    config.setVertMajorGridSpacing(0.1f); // compared as single precision
    EXPECT_FALSE(config.isDirty());
}

// JSON has no way to write NaN or infinity, so such a value must not enter the document.
TEST_F(VantrelConfigTest, NonFiniteFloatIsRefused)
{
    VantrelConfig config;
    ASSERT_TRUE(config.load());
    // A known value, saved and clean, comes first, so that a refused store can be seen to leave
    // both the value and the dirty flag alone.
    config.setVertMajorGridSpacing(1.5f);
    config.saveIfDirty(0s);
    ASSERT_FALSE(config.isDirty());

    for (float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()}) {
        config.setVertMajorGridSpacing(value);
        EXPECT_FALSE(config.isDirty()) << value;
        EXPECT_EQ(config.getVertMajorGridSpacing(), 1.5f) << value;
    }
    // Three values were refused, but the warning appears once for the setting.
    EXPECT_EQ(log.count("warning|VantrelConfig: refusing to store the non-finite value"), 1);
}

class UnparsableFileTest : public VantrelConfigTest, public ::testing::WithParamInterface<std::string>
{
};

// A failed parse leaves the getters empty and the file in place. The first save that has something
// to write must move the old file aside before it writes the new one, so the operator's text is
// not lost.
TEST_P(UnparsableFileTest, RunsOnDefaultsAndKeepsTheFileAsideBeforeTheFirstSave)
{
    const std::string garbage = GetParam();
    writeSettings(garbage);
    VantrelConfig config;
    EXPECT_FALSE(config.load());
    EXPECT_EQ(log.count("error|VantrelConfig: encountered parse error, fix or remove file " + settingsPath()), 1);
    for (const auto& [name, present] : allGetters())
        EXPECT_FALSE(present(config)) << name;
    EXPECT_EQ(readFile(settingsPath()), garbage) << "reading alone leaves the operator's file alone";

    config.setLastVersion("0.12.18");
    config.saveIfDirty(0s);
    EXPECT_FALSE(config.isDirty());

    const auto kept = keptCopies();
    ASSERT_EQ(kept.size(), 1u);
    // The suffix is a date and time: eight digits, a T, then six digits.
    EXPECT_TRUE(std::regex_match(kept[0], std::regex(".*/vantrel-gui\\.json\\.bad-\\d{8}T\\d{6}"))) << kept[0];
    EXPECT_EQ(readFile(kept[0]), garbage);
    EXPECT_EQ(log.count("warning|VantrelConfig: kept the unreadable config file as " + kept[0]), 1);
    EXPECT_EQ(json::parse(readFile(settingsPath())).value("last_version", ""), "0.12.18");

    // By now the file at the path was written by the config itself, so a second save replaces it
    // without making another copy.
    config.setLastVersion("0.12.19");
    config.saveIfDirty(0s);
    EXPECT_EQ(keptCopies().size(), 1u) << "only the operator's file is kept, once";
}

// Text cut off in an object or an array, a number past the largest double (about 1.8e308), and
// extra text after a complete value must all be treated alike.
INSTANTIATE_TEST_SUITE_P(VantrelConfig, UnparsableFileTest,
                         ::testing::Values("{", "", "[1,", "{\"line_freq\": 1e400}", "{\"a\": 1} trailing"));

// A failed save must lose nothing: the change stays pending, the error is logged once however
// often the save is tried, and a later try succeeds when the obstacle is gone.
TEST_F(VantrelConfigTest, FailedSaveStaysDirtyIsReportedOnceAndRetried)
{
    // A folder at the file's path cannot be opened for writing even by root, which permission bits
    // would not guarantee.
    std::filesystem::create_directories(settingsPath()); // a directory where the file belongs
    VantrelConfig config;
    EXPECT_FALSE(config.load());
    EXPECT_EQ(log.count("error|VantrelConfig: failed to open file: " + settingsPath()), 1);

    config.setLastVersion("0.12.18");
    config.saveIfDirty(0s);
    EXPECT_TRUE(config.isDirty());
    config.saveIfDirty(0s);
    EXPECT_TRUE(config.isDirty());
    EXPECT_EQ(log.count("error|VantrelConfig: Failed to open file for save: " + settingsPath()), 1);

    std::filesystem::remove(settingsPath());
    // Nothing was stored since the failures; the dirty flag that was kept is what makes this call
    // write.
    config.saveIfDirty(0s);
    EXPECT_FALSE(config.isDirty());
    EXPECT_EQ(json::parse(readFile(settingsPath())), json::parse(R"({"last_version": "0.12.18"})"));
}

// The obstacle sits one level higher: the parent of the config folder is a regular file, so the
// folder cannot be made. Defaults still work, and the store is kept pending when the save cannot
// open its file.
TEST_F(VantrelConfigTest, UnusableSettingsFolderRunsOnDefaults)
{
    testsupport::writeFile(home.path() + "/.local/share/Vantrel", "a file where a folder belongs");
    VantrelConfig config;
    EXPECT_FALSE(config.load());
    EXPECT_EQ(log.count("error|VantrelConfig: failed to create config directory"), 1);
    EXPECT_FALSE(config.getLastVersion());

    config.setLastVersion("0.12.18");
    config.saveIfDirty(0s);
    EXPECT_TRUE(config.isDirty());
    EXPECT_EQ(log.count("error|VantrelConfig: Failed to open file for save: " + settingsPath()), 1);
}

} // namespace

namespace {

// The settings file must stay small and shallow after any load and save.
void expectShallowSave(const std::string& path, const std::string& tag)
{
    // json::parse throws on broken text, so a half-written file fails the test as well.
    const std::string saved = readFile(path);
    // Well above what these settings need, yet small enough to show growth. With one container per
    // level, each indented four spaces more, blanks take about 4 * 64 * 64 = 16 KiB at 64 levels
    // but about 400 MB at 10000.
    EXPECT_LT(saved.size(), 64u * 1024u) << tag;
    EXPECT_EQ(json::parse(saved).value("last_version", ""), "0.12.18") << tag;
}

} // namespace

// Checks both sides of the nesting limit: 64 levels load and 65 do not, for arrays and for
// objects. Content that loads must survive a save, and content that does not must be found
// unchanged in the kept copy and be absent from the new file.
TEST_F(VantrelConfigTest, NestingUpToTheLimitLoadsAndDeeperIsKeptAsideUnwritten)
{
    struct Case { int depth; bool objects; bool loads; };
    const Case cases[] = {
        {63, false, true}, {64, false, true}, {64, true, true},
        {65, false, false}, {65, true, false}, {10000, false, false}, {10000, true, false},
    };
    for (const auto& c : cases) {
        const std::string tag = std::to_string(c.depth) + (c.objects ? " objects" : " arrays");
        // Clears the copies kept by the round before, as the check below expects exactly one.
        std::filesystem::remove_all(configDir());
        const std::string original = damaged::nestedDocument(c.depth, c.objects);
        writeSettings(original);
        // Registered anew in each round, so the error count below belongs to this case alone.
        testsupport::LogCapture capture;
        VantrelConfig config;
        EXPECT_EQ(config.load(), c.loads) << tag;
        config.setLastVersion("0.12.18");
        config.saveIfDirty(0s);
        const auto kept = keptCopies();
        if (c.loads) {
            EXPECT_TRUE(kept.empty()) << tag;
            EXPECT_TRUE(json::parse(readFile(settingsPath())).contains("deep")) << tag;
        } else {
            EXPECT_EQ(capture.count("error|VantrelConfig: encountered parse error, fix or remove file " + settingsPath()),
                      1) << tag;
            ASSERT_EQ(kept.size(), 1u) << tag;
            EXPECT_EQ(readFile(kept[0]), original) << tag;
            EXPECT_FALSE(json::parse(readFile(settingsPath())).contains("deep")) << tag;
        }
        expectShallowSave(settingsPath(), tag);
    }
}

// A file over the limit is handled like one that does not parse: defaults at load, then set aside
// at the first save.
TEST_F(VantrelConfigTest, ASettingsFilePastTheSizeLimitIsKeptAsideUnreadAndUnwritten)
{
    // The operator's settings come first; the rest is a hole, so a file past the
    // limit costs no time to make.
    writeSettings(R"({"last_version": "0.1.0"})");
    // One byte over is the smallest size that must be refused.
    const std::uintmax_t size = filesafe::kMaxFileBytes + 1;
    std::filesystem::resize_file(settingsPath(), size);
    testsupport::LogCapture capture;
    VantrelConfig config;
    EXPECT_FALSE(config.load());
    EXPECT_EQ(
        capture.count("error|VantrelConfig: encountered parse error, fix or remove file " + settingsPath() + ": "), 1);
    EXPECT_EQ(capture.count(settingsPath() + " is larger than 16 MiB"), 1);
    // The file does start with a last_version, so an empty result shows that nothing was taken
    // from its beginning.
    EXPECT_FALSE(config.getLastVersion().has_value());
    config.setLastVersion("0.12.18");
    config.saveIfDirty(0s);
    const auto kept = keptCopies();
    ASSERT_EQ(kept.size(), 1u);
    // Comparing the size is enough to show the file was moved whole, without reading more than 16
    // MiB back.
    EXPECT_EQ(std::filesystem::file_size(kept[0]), size);
    expectShallowSave(settingsPath(), "past the size limit");
}

// These texts are valid JSON, so they take another path than a parse error and get a message of
// their own, but the file is kept aside the same way. A top level of null is the exception and
// loads, as an earlier test shows.
TEST_F(VantrelConfigTest, TopLevelOtherThanAnObjectIsKeptAsideBeforeTheFirstSave)
{
    for (const std::string original : {"[1, 2]", "\"x\"", "0"}) {
        std::filesystem::remove_all(configDir());
        writeSettings(original);
        testsupport::LogCapture capture;
        VantrelConfig config;
        EXPECT_FALSE(config.load()) << original;
        EXPECT_EQ(capture.count("error|VantrelConfig: top level of " + settingsPath()
                                + " is not an object, fix or remove file"),
                  1) << original;
        EXPECT_EQ(readFile(settingsPath()), original);
        config.setLastVersion("0.12.18");
        config.saveIfDirty(0s);
        const auto kept = keptCopies();
        ASSERT_EQ(kept.size(), 1u) << original;
        EXPECT_EQ(readFile(kept[0]), original);
        expectShallowSave(settingsPath(), original);
        // load() has already reported the wrong top level, so the store that follows must not
        // report it a second time as a replacement.
        EXPECT_EQ(capture.count("replacing (top level)"), 0) << original;
    }
}

// Opening a FIFO for reading normally waits until something opens it for writing, and nothing here
// does. That load() returns at all is therefore part of what is checked; a waiting open would hang
// the test.
TEST_F(VantrelConfigTest, FifoOrFolderInPlaceOfTheFileRunsOnDefaultsAtOnce)
{
    for (const auto kind : {damaged::Blocker::Fifo, damaged::Blocker::Folder}) {
        // Also removes the blocker of the round before, so the next kind can be put at the same
        // path.
        std::filesystem::remove_all(configDir());
        ASSERT_TRUE(damaged::placeBlocker(QString::fromStdString(settingsPath()), kind));
        testsupport::LogCapture capture;
        VantrelConfig config;
        EXPECT_FALSE(config.load());
        EXPECT_EQ(capture.count("error|VantrelConfig: failed to open file: " + settingsPath()), 1);
        for (const auto& [name, present] : allGetters())
            EXPECT_FALSE(present(config)) << name;
    }
}
