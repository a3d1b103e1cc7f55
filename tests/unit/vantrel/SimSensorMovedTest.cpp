// The scripted "sensor_moved" event: a sensor re-plugged into another location of its
// helmet, followed by the location table and the next localisation; the configurations
// and the moments at which it cannot apply.
#include "SimTestSupport.h"

#include "../../../vantrel/src/SimConfig.h"

#include <cmath>

using namespace vantrel_test;

namespace {

// The helmet that a later test puts back in its slot repeats this serial, so that
// SensorsByLocation finds it again.
constexpr uint64_t kHelmetSerial = 25761; // the fast system's helmet, in slot 3

// Sensors 3 to 6 of the fast system in four named places; the rest unplugged.
const char* const kPlugMap = R"("plug_map": {"3": "F1", "4": "LT1", "5": "RT1", "6": "C1"})";

// Makes its own TestCall, so the tests call it outside theirs. Locations without a sensor don't
// appear in the result, which lets a comparison of whole maps also prove that nothing else is
// plugged in.
std::map<std::string, int> SensorsByLocation(Vantrel::System& system)
{
    TestCall call;
    std::map<std::string, int> out;
    for (const auto& [location, info] : system.GetSensorLocations(kHelmetSerial))
        out[location] = info.sensorNumber;
    return out;
}

// Looks once at the lines recorded so far, without waiting, and needs the whole message to match.
// To show that a line is absent, first wait for one that would come after it.
bool Logged(RecordingLogger& logger, const std::string& text)
{
    for (const auto& line : logger.Lines())
        if (line.message == text)
            return true;
    return false;
}

} // namespace

TEST(SimSensorMoved, ReplugIntoAFreeThenATakenLocationAndLocaliseThere)
{
    const auto dir = TempDir();
    // The arguments are JSON fragments spliced into a larger text, so their commas matter: the
    // plug map has none at its end and the events start with one, while the scan directory ends
    // with one.
    ConfigFile file(FastSystemJson(std::string(kPlugMap) + R"(, "events": [
        {"kind": "sensor_moved", "on_request": "SetFullcal", "sensor": 3, "location": "P1"},
        {"kind": "sensor_moved", "on_request": "SyncSupportAccess", "sensor": 4, "location": "RT1"}])",
        R"("helmet_scan_dir": ")" + (dir / "scans").string() + R"(",)"));
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    // The starting point for the steps: exactly the four sensors of the plug map.
    ASSERT_EQ(SensorsByLocation(*c.system), (std::map<std::string, int>{{"F1", 3}, {"LT1", 4}, {"RT1", 5}, {"C1", 6}}));

    struct Step {
        const char* what;
        std::function<void(Vantrel::System&)> request;
        std::string logLine;
        std::map<std::string, int> after;
    };
    // The steps build on each other, so their order matters. The first frees F1. The second starts
    // from that state, frees LT1 and pushes sensor 5 out of RT1, leaving three sensors.
    const Step steps[] = {
        {"into a free location", [](Vantrel::System& s) { s.SetFullcal(false); }, "Sensor 3 moved from F1 to P1",
            {{"P1", 3}, {"LT1", 4}, {"RT1", 5}, {"C1", 6}}},
        {"into a taken location", [](Vantrel::System& s) { s.SyncSupportAccess(); },
            "Sensor 4 moved from LT1 to RT1, sensor 5 unplugged", {{"P1", 3}, {"RT1", 4}, {"C1", 6}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Counted before the request, so that a change reported earlier can't satisfy the wait
        // below.
        const int changes = c.handler.Count("SensorConfigChanged");
        {
            TestCall call;
            step.request(*c.system);
        }
        // The request only sets the move off; reading the location table before this line is
        // logged could still show the old places.
        ASSERT_TRUE(c.logger.WaitForText(step.logLine));
        EXPECT_TRUE(c.handler.WaitFor([&] { return c.handler.Count("SensorConfigChanged") > changes; }))
            << "the sensors' configuration changed";
        EXPECT_EQ(SensorsByLocation(*c.system), step.after);
    }

    // The next localisation finds the moved sensors at their new places; the unplugged one nowhere.
    TestCall call;
    // The 3 is the helmet's slot, counted from 1, as in GetGeoParser below.
    ASSERT_TRUE(c.system->StartLocalization(3, {}, "", ""));
    ASSERT_TRUE(c.handler.WaitForEvent("LocalizationComplete", std::chrono::seconds(60)));
    const auto result = c.system->GetLocalizationResult();
    ASSERT_TRUE(result.success);
    std::map<std::string, int> localized;
    for (const auto& [location, info] : result.locations) {
        localized[location] = info.sensorNumber;
        EXPECT_EQ(info.serial, c.system->GetSensorSerial(info.sensorNumber)) << location;
    }
    // The same table as after the last step: localisation follows the moves, not the plug map in
    // the configuration.
    EXPECT_EQ(localized, (std::map<std::string, int>{{"P1", 3}, {"RT1", 4}, {"C1", 6}}));
    // Sensor 5 lost its place to sensor 4, so it must have no measured position at all.
    EXPECT_FALSE(result.sensorPositions.count(5));
    const auto geometry = c.system->GetGeoParser(3);
    ASSERT_TRUE(geometry);
    // Compares each measured position with the helmet geometry's point of the same name. A sensor
    // 3 still measured at F1 would lie too far from P1 to pass the 0.01 limit.
    for (const auto& [location, n] : localized) {
        SCOPED_TRACE(location);
        ASSERT_TRUE(result.sensorPositions.count(n));
        const auto& r = result.sensorPositions.at(n);
        EXPECT_EQ(r.location, location);
        for (const auto& l : geometry->GetLocations())
            if (l.name == location)
                EXPECT_LT(std::hypot(r.x - l.x, r.y - l.y, r.z - l.z), 0.01) << "measured where it is plugged in now";
    }
    std::filesystem::remove_all(dir);
}

// A move that no longer fits when it runs is logged and ignored.
TEST(SimSensorMoved, IgnoredWhenTheHelmetOrTheSensorIsGone)
{
    struct Case {
        const char* what;
        std::string before; // event run just before the move
    };
    // Both events leave sensor 3 without a place in a helmet by different routes, so the move has
    // to end in the same message.
    const Case cases[] = {
        {"helmet taken out", R"({"kind": "helmet_added", "on_request": "SetFullcal", "slot": 3, "added": false})"},
        {"sensor removed", R"({"kind": "sensor_removed", "on_request": "SetFullcal", "sensor": 3})"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // One request starts both the case's event and the move; the move's "at_s" of 1 puts it
        // second. Each case gets its own configuration and connection, so nothing carries over.
        ConfigFile file(FastSystemJson(std::string(kPlugMap) + R"(, "events": [)" + k.before + R"(,
            {"kind": "sensor_moved", "on_request": "SetFullcal", "at_s": 1, "sensor": 3, "location": "P1"},
            {"kind": "helmet_added", "on_request": "SyncSupportAccess", "slot": 3,
             "helmet": {"type": "H64", "version": "1.0", "serial": 25761}}])"));
        Connection c;
        ASSERT_TRUE(c.OpenAndWaitForData());
        {
            TestCall call;
            c.system->SetFullcal(false);
        }
        ASSERT_TRUE(c.logger.WaitForText("sensor_moved: sensor 3 is not plugged into a helmet"));
        // Needs no wait: the message that the move was ignored has already arrived.
        EXPECT_FALSE(Logged(c.logger, "Sensor 3 moved from F1 to P1"));
        {
            TestCall call;
            // The location table is looked up by helmet serial, so the helmet has to be in its
            // slot before the check below. In the second case it never left.
            c.system->SyncSupportAccess(); // the helmet (back) in its slot
        }
        ASSERT_TRUE(c.handler.WaitFor([&] {
            for (const auto& e : c.handler.events)
                if (e.name == "HelmetAdded" && e.flag)
                    return true;
            return false;
        }));
        // The ignored move must not take effect later, when the helmet is back. LT1 shows that the
        // other sensors kept their places; at() throws if it is missing, which fails the test too.
        const auto after = SensorsByLocation(*c.system);
        EXPECT_FALSE(after.count("P1"));
        EXPECT_EQ(after.at("LT1"), 4);
    }
}

TEST(SimSensorMoved, ConfigurationsThatCannotApplyAreRefused)
{
    using nlohmann::json;
    // A valid move that the cases copy and spoil in one respect, so each error has a single cause.
    const json move3 = {{"kind", "sensor_moved"}, {"sensor", 3}, {"location", "P1"}};
    struct Case {
        const char* what;
        // Changes a freshly parsed configuration in place. The expected error is compared as a
        // whole, including the path to the event.
        std::function<void(json&)> edit;
        std::string error; // empty: accepted
    };
    const Case cases[] = {
        {"a plugged sensor to a helmet location", [&](json& c) { c["systems"][0]["events"] = {move3}; }, ""},
        {"the spread plug map places sensor 3 too",
            [&](json& c) {
                // Without a plug map the system spreads the sensors itself, and that placement
                // counts for the check as well.
                c["systems"][0].erase("plug_map");
                c["systems"][0]["events"] = {move3};
            },
            ""},
        {"a location the helmet does not have",
            [&](json& c) {
                json e = move3;
                e["location"] = "X9";
                c["systems"][0]["events"] = {e};
            },
            R"($.systems[0].events[0].location "X9" is not a location of helmet H64)"},
        {"no location",
            [&](json& c) {
                json e = move3;
                e.erase("location");
                c["systems"][0]["events"] = {e};
            },
            "$.systems[0].events[0].location must name a helmet location"},
        {"a sensor in no location",
            [&](json& c) {
                json e = move3;
                // The plug map stops at sensor 6.
                e["sensor"] = 7;
                // The harmless first event moves the bad one to index 1, which shows that the path
                // in the error names the right event.
                c["systems"][0]["events"] = {{{"kind", "chassis_config"}}, e};
            },
            "$.systems[0].events[1].sensor 7 is not plugged into a helmet"},
        {"a sensor the system does not have",
            [&](json& c) {
                // An entry in the plug map is not enough: the system must also have a sensor of
                // that number.
                c["systems"][0]["plug_map"]["40"] = "O1";
                json e = move3;
                e["sensor"] = 40;
                c["systems"][0]["events"] = {e};
            },
            "$.systems[0].events[0].sensor 40 is not plugged into a helmet"},
        {"no helmet in the system",
            [&](json& c) {
                // Index 2 is slot 3, the helmet's. The plug map still lists sensor 3, but without
                // a helmet there is nothing to plug it into.
                c["systems"][0]["chassis"][0]["slots"][2] = {{"card", "empty"}};
                c["systems"][0]["events"] = {move3};
            },
            "$.systems[0].events[0].sensor 3 is not plugged into a helmet"},
        {"from the top level, for every system",
            [&](json& c) {
                json e = move3;
                e["sensor"] = 8;
                // Events at the top level are checked against the systems too, but the error path
                // starts at "$.events". The valid move at index 0 passes, so the error names index
                // 1.
                c["events"] = {move3, e};
            },
            "$.events[1].sensor 8 is not plugged into a helmet"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Parsed anew for each case, so one case's edit can't reach the next.
        json config = json::parse(FastSystemJson(kPlugMap));
        k.edit(config);
        // Only the parser runs here; no connection is opened.
        const auto result = Vantrel::Sim::ParseConfig(config.dump());
        EXPECT_EQ(result.error, k.error);
        // An accepted configuration must not raise warnings either. The text after the check is
        // evaluated only when it fails, so front() is not called on an empty list.
        if (k.error.empty())
            EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    }
}
