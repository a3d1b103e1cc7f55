// Trigger watches counted per watcher in the backend, the order of the two
// receivers of a bad mark (the HFC recomputation is armed before the mark is
// sent on to the device), and marks of a sensor whose identifier has no
// six-digit name.

#include "backend/BackendTestSupport.h"
#include "backend/sensors/SensorIdentifiers.h"

#include <functional>
#include <map>
#include <vector>

namespace {

using namespace backend_test;

Vantrel::SampleBlock triggerBlock(int trig, std::vector<double> samples)
{
    Vantrel::SampleBlock block;
    block.entries.push_back(
        {Vantrel::StreamIDBase::MakeValue(Vantrel::StreamIDBase::kTrig, 0, static_cast<uint32_t>(trig - 1)),
            std::move(samples)});
    return block;
}

struct WatchCase {
    const char* name;
    std::vector<std::function<void(SystemBackend&)>> steps;
    std::map<int, int> watched;
};

TEST(SensorBackendTriggers, WatchesAreCountedPerWatcher)
{
    BACKEND_ISOLATED({
        using B = SystemBackend;
        const auto on = [](int t) { return [t](B& b) { b.toggleTriggerTest(t, true); }; };
        const auto off = [](int t) { return [t](B& b) { b.toggleTriggerTest(t, false); }; };
        const auto recorder = [](int t) { return [t](B& b) { b.enableTriggerRecorder(t); }; };
        const auto recorderOff = [](B& b) { b.disableTriggerRecorder(); };
        const std::vector<WatchCase> cases{
            {"two adds and one remove keep the trigger", {on(5), on(5), off(5)}, {{5, 1}}},
            {"as many removes as adds end the watch", {on(5), on(5), off(5), off(5)}, {}},
            {"removing an unwatched trigger changes nothing", {off(5)}, {}},
            {"the recorder and a test toggle share the trigger", {on(5), recorder(5), recorderOff}, {{5, 1}}},
            {"a new recorder trigger replaces the old one", {recorder(5), recorder(6)}, {{6, 1}}},
            {"two triggers watched apart", {on(5), on(6), off(5)}, {{6, 1}}},
        };
        SystemBackend& b = SystemBackend::instance();
        for (const WatchCase& c : cases) {
            SCOPED_TRACE(c.name);
            for (const auto& step : c.steps)
                step(b);
            EXPECT_EQ(Access::watchedTriggers(b), c.watched);
            EXPECT_EQ(Access::triggerDataConnected(b), !c.watched.empty());
            // Back to no watches for the next case.
            b.disableTriggerRecorder();
            for (const auto& [trig, count] : Access::watchedTriggers(b))
                for (int i = 0; i < count; ++i)
                    b.toggleTriggerTest(trig, false);
            ASSERT_TRUE(Access::watchedTriggers(b).empty());
        }
    });
}

TEST(SensorBackendTriggers, TriggerKeptByASecondWatcherStillReportsSamples)
{
    BACKEND_ISOLATED({
        SystemBackend& b = SystemBackend::instance();
        std::vector<std::pair<int, bool>> changes;
        QObject::connect(&b, &SystemBackend::triggerValueChanged,
            [&](int trig, bool on) { changes.emplace_back(trig, on); });
        b.toggleTriggerTest(5, true);
        b.toggleTriggerTest(5, true);
        b.toggleTriggerTest(5, false);
        Q_EMIT Access::handler(b).dataReadySig(triggerBlock(5, {0, 0, 1, 1, 0}));
        EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{5, true}, {5, false}}));

        b.toggleTriggerTest(5, false);
        changes.clear();
        Q_EMIT Access::handler(b).dataReadySig(triggerBlock(5, {1, 0}));
        EXPECT_TRUE(changes.empty());
    });
}

// The recomputation is armed first, so the projector is already marked as being
// recomputed when the device hears of the mark (and whatever follows from it).
TEST(SensorBackendBadMarks, RecomputationIsArmedBeforeTheMarkIsHandled)
{
    BACKEND_ISOLATED({
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        std::vector<std::string> order;
        QObject::connect(&b, &SystemBackend::hfcComputingChanged, [&] {
            if (b.isHfcComputing())
                order.push_back(log.count("HandleSensorBadChanged 3 to true") == 0 ? "armed" : "armed late");
        });
        b.getBadSensors()->setSensorBad(3, true);
        if (log.count("HandleSensorBadChanged 3 to true") == 1)
            order.push_back("handled");
        EXPECT_EQ(order, (std::vector<std::string>{"armed", "handled"}));
        EXPECT_TRUE(b.isHfcComputing());
    });
}

// Six base-36 digits of 36^6 would name sensor "000000": the marks change
// locally, the device hears nothing of them, and the refresh that follows each
// command takes the device's own flags back over.
TEST(SensorBackendBadMarks, IdentifierBeyondSixDigitsIsNotSentToTheDevice)
{
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json");
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);
        const int sensor = static_cast<int>(Access::sensorTable(b).begin()->first);
        // Each command ends with a refresh that reads the table back from the
        // device, so the identifier is set again before each.
        const auto giveItAnOutOfRangeIdentifier = [&] {
            Access::sensorTable(b).at(static_cast<uint32_t>(sensor)).sensorId = sensors::kSensorIdLimit;
        };
        std::vector<std::pair<int, bool>> disabled;
        QObject::connect(&b, &SystemBackend::sensorDisabled, [&](int n, bool on) { disabled.emplace_back(n, on); });
        std::vector<std::pair<int, bool>> bad;
        QObject::connect(b.getBadSensors(), &BadSensors::sensorBadChanged,
            [&](int n, bool on) { bad.emplace_back(n, on); });
        const std::string refused =
            "Sensor " + std::to_string(sensor) + " identifier 2176782336 out of range, not sent to the device";
        b.selectSensorOnly(sensor);

        giveItAnOutOfRangeIdentifier();
        b.setDisableSelectedSensors(true);
        ASSERT_FALSE(disabled.empty());
        EXPECT_EQ(disabled.front(), std::make_pair(sensor, true));
        EXPECT_GE(log.count(refused), 1);

        log.clear();
        giveItAnOutOfRangeIdentifier();
        b.setSensorMarkedAsBad(sensor);
        ASSERT_FALSE(bad.empty());
        EXPECT_EQ(bad.front(), std::make_pair(sensor, true));
        EXPECT_GE(log.count(refused), 1);

        EXPECT_EQ(scenario.requestCount("SetSensorDisabled"), 0);
        EXPECT_EQ(scenario.requestCount("SetSensorBad"), 0);
        EXPECT_FALSE(b.isSensorDisabled(sensor));
        EXPECT_FALSE(b.getBadSensors()->isSensorMarkedAsBad(sensor));
    });
}

} // namespace
