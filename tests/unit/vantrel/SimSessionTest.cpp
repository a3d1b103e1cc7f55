/*
 * Runs simulated sessions through the public System interface and checks what a client sees: the
 * order of callbacks, the numbering of sockets, the status path of sensors and the silence after a
 * session ends. A test usually writes a configuration, opens a Connection and then compares two
 * views, the callbacks recorded in c.handler and the tables returned by c.system. The handler
 * fills up while the test runs, so its records are read under handler.m, through its accessors or
 * in a WaitFor predicate. Passing states are awaited by event or by polling, while checks that
 * nothing happens compare counts around a fixed sleep.
 */
#include "SimTestSupport.h"

#include <cmath>

using namespace vantrel_test;
using Vantrel::StreamIDBase;

namespace {

// Gives the position of the first event with that name, or -1 when none was recorded, so two
// results can be compared as an order in time.
int IndexOf(const std::vector<CallRecord>& events, const std::string& name)
{
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].name == name)
            return int(i);
    return -1;
}

// Reads the table afresh on each call, which makes it fit for polling in Eventually. A sensor
// missing from the table gives -1, so an empty table cannot pass for a status that a test waits
// for. It makes its own TestCall, and the tests here call it outside their own TestCall blocks.
int StatusOf(Vantrel::System& system, int sensor)
{
    TestCall call;
    const auto map = system.GetSensorConfig();
    auto it = map.find(uint32_t(sensor));
    return it == map.end() ? -1 : it->second.statusCode;
}

} // namespace

TEST(SimSession, StartGivesConfigurationThenChannelsThenSensorsChangedThenData)
{
    ConfigFile file(FastSystemJson());
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    const auto events = c.handler.Events();
    const int config = IndexOf(events, "HaveChassisConfig");
    const int firstAdd = IndexOf(events, "AddChannel");
    const int changed = IndexOf(events, "SensorConfigChanged");
    // Only this index needs a check of its own: once it is 0 or more, the two comparisons below
    // can hold only if the other events were found too, since a missing one is -1.
    ASSERT_GE(config, 0);
    EXPECT_LT(config, firstAdd);
    EXPECT_LT(firstAdd, changed);
    // bz and by of the 7 two-axis sensors, bz of the one-axis sensor, AI1, DI1.
    EXPECT_EQ(c.handler.Count("AddChannel"), 7 * 2 + 1 + 2);
    // The flag keeps the first id from being compared with this initial 0, which stands for no
    // announced channel.
    uint32_t previous = 0;
    bool first = true;
    for (const auto& e : events) {
        if (e.name != "AddChannel")
            continue;
        if (!first)
            EXPECT_TRUE(Vantrel::StreamID::Less(previous, e.value)) << "announced in StreamID order";
        first = false;
        previous = e.value;
        EXPECT_DOUBLE_EQ(e.rate, 1000.0);
        // The text sent with the event has to parse back to the id sent beside it, so the two
        // forms cannot drift apart.
        uint32_t parsed = 0;
        EXPECT_TRUE(StreamIDBase::GetStreamIdFromString(e.text, parsed, -1));
        EXPECT_EQ(parsed, e.value);
    }
    ASSERT_TRUE(c.handler.WaitFor([&] { return c.handler.blocks >= 5; })) << "the checks below need blocks";
    // Blocks may still arrive during these checks, and the flags and thread sets are read
    // directly, so the lock is held to the end of the test. Being declared after c, it is released
    // before c is destroyed.
    std::lock_guard lock(c.handler.m);
    EXPECT_FALSE(c.handler.unannouncedInBlock);
    EXPECT_FALSE(c.handler.eventDuringTestCall);
    EXPECT_FALSE(c.handler.dataDuringTestCall);
    EXPECT_FALSE(c.handler.overlapping);
    // The data came on a single thread, and neither events nor data ran on the thread of the test
    // itself.
    EXPECT_EQ(c.handler.dataThreads.size(), 1u);
    for (auto id : c.handler.eventThreads)
        EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_FALSE(c.handler.dataThreads.count(std::this_thread::get_id()));
}

TEST(SimSession, RecordsAndNumberingOfTheDefaultSystem)
{
    // A configuration path left in the environment would replace the default system, whose exact
    // numbers are checked below.
    unsetenv("VANTREL_SIM_CONFIG");
    Connection c;
    ASSERT_TRUE(c.Open("127.0.0.1"));
    // The queries below read the configuration, so they must not run before the session has
    // announced it. No data is needed here.
    ASSERT_TRUE(c.handler.WaitForEvent("HaveChassisConfig"));
    TestCall call;
    auto config = c.system->GetSystemConfig();
    ASSERT_TRUE(config);
    ASSERT_EQ(config->chassis.size(), 1u);
    const auto& slots = config->chassis[0].slots;
    ASSERT_EQ(slots.size(), 16u);
    for (int s = 0; s < 10; ++s)
        EXPECT_EQ(slots[size_t(s)].cardType, 2);
    EXPECT_EQ(slots[10].cardType, 3);
    ASSERT_TRUE(slots[10].helmet);
    EXPECT_EQ(slots[10].helmet->type, "H64");
    EXPECT_EQ(slots[11].cardType, 8);
    EXPECT_EQ(slots[12].cardType, 4);
    EXPECT_EQ(slots[15].cardType, 7);
    EXPECT_FALSE(slots[0].version < slots[0].availableVersion);
    // The helmet sits behind a pointer inside the slot, so a copy of the slots alone would let
    // this write reach the system's own record. The next query must still give the old type.
    config->chassis[0].slots[10].helmet->type = "changed";
    EXPECT_EQ(c.system->GetSystemConfig()->chassis[0].slots[10].helmet->type, "H64") << "a copy";
    EXPECT_TRUE(c.system->IsTriAxisAllowed());
    EXPECT_EQ(c.system->GetSystemName(), "VantrelSim");

    const auto sensors = c.system->GetSensorConfig();
    ASSERT_EQ(sensors.size(), 40u);
    // Collected in a set, so a serial given to two sensors would leave fewer than 40 entries.
    std::set<std::string> ids;
    for (const auto& [n, e] : sensors) {
        EXPECT_EQ(e.statusCode, 1);
        EXPECT_EQ(e.axisMode, 2);
        EXPECT_LT(e.sensorId, 2176782336u);
        ids.insert(c.system->GetSensorSerial(int(n)));
    }
    EXPECT_EQ(ids.size(), 40u);

    // Channels count through the whole chassis by slot, while numbers start at 1 for each card
    // type. The card in slot 12 has type 4 and four channels per slot, so its first channel is 12
    // * 4 = 48 and has number 1; 51 is number 4. The type 8 card in slot 11 has six per slot, so
    // it runs from 11 * 6 = 66 to 71. Helmets count by slot instead: slot 10 is number 11.
    const SocketNumber cases[] = {{2, 0, 0, 1}, {2, 0, 39, 40}, {3, 0, 10, 11}, {8, 0, 66, 1}, {8, 0, 71, 6},
        {4, 0, 48, 1}, {4, 0, 51, 4}, {5, 0, 52, 1}, {6, 0, 14, 1}, {7, 0, 15, 1}};
    ASSERT_NO_FATAL_FAILURE(ExpectSocketNumbersBothWays(*c.system, cases));
    int n = 0;
    EXPECT_FALSE(c.system->SocketToNumber(6, 0, 15, &n)) << "a digital-output slot asked as digital input";
    // Ten sensor slots of four end at channel 39, so 40 falls in the helmet's slot. Channel 0 in
    // the next check belongs to a sensor card and is refused for type 4.
    EXPECT_FALSE(c.system->SocketToNumber(2, 0, 40, &n));
    EXPECT_FALSE(c.system->SocketToNumber(4, 0, 0, &n));

    EXPECT_EQ(c.system->GetHelmetSerial(11), slots[10].helmet->serial);
    EXPECT_EQ(c.system->GetGeoParser(0), nullptr);
    EXPECT_EQ(c.system->GetGeoParser(-1), nullptr);
    ASSERT_TRUE(c.system->GetGeoParser(11));
    EXPECT_EQ(c.system->GetGeoParser(11)->GetName(), "H64");
    const auto locations = c.system->GetSensorLocations(slots[10].helmet->serial);
    EXPECT_EQ(locations.size(), 40u);
    // The locations returned for the helmet are matched by name with its geometry, which holds the
    // region. A name unknown to the geometry would add no region.
    std::set<int> regions;
    const auto geometry = c.system->GetGeoParser(11);
    for (const auto& [name, info] : locations)
        for (const auto& loc : geometry->GetLocations())
            if (loc.name == name)
                regions.insert(loc.region);
    EXPECT_EQ(regions.size(), 6u) << "spread over all regions";
    EXPECT_TRUE(c.system->GetSensorLocations(0).empty());
    // Before any localization has run, the result is a failure with a message, not an empty
    // success.
    EXPECT_FALSE(c.system->GetLocalizationResult().success);
    EXPECT_EQ(c.system->GetLocalizationResult().errorMessage, "No localization result");
}

TEST(SimSession, BlocksArriveAtTheRateWithEqualCountsAndNaNForOffSensors)
{
    ConfigFile file(FastSystemJson());
    Connection c;
    // Set before the session opens, so no callback can be running while it changes.
    c.handler.keepBlocks = true;
    ASSERT_TRUE(c.OpenAndWaitForData());
    const auto start = std::chrono::steady_clock::now();
    const size_t startBlocks = c.handler.Blocks();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The rate is taken over the measured time because a sleep may overrun. With 10 samples per
    // block, 150 blocks in 1.5 s give 150 * 10 / 1.5 = 1000.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t blocks = c.handler.Blocks() - startBlocks;
    EXPECT_NEAR(double(blocks) * 10.0 / seconds, 1000.0, 150.0) << "samples per second";

    std::lock_guard lock(c.handler.m);
    const auto& kept = c.handler.kept;
    ASSERT_GT(kept.size(), 10u);
    // Each block has to start exactly where the one before ended, so a dropped or repeated block
    // shows as a step other than 10.
    for (size_t b = 1; b < kept.size(); ++b)
        EXPECT_EQ(kept[b].firstSample, kept[b - 1].firstSample + 10);
    const auto& block = kept.back();
    const uint32_t offSensor = StreamIDBase::MakeValue(26, 0, 0);   // sensor 1, status 1
    const uint32_t readySensor = StreamIDBase::MakeValue(26, 0, 4); // sensor 5, status 5
    // These flags make the test fail if a stream is missing from the block; without them the
    // checks inside the loop would be skipped unnoticed.
    bool sawOff = false, sawReady = false;
    for (size_t i = 0; i < block.entries.size(); ++i) {
        // An off sensor keeps its place and its full count, filled with NaN, so all entries of a
        // block stay aligned by sample.
        EXPECT_EQ(block.entries[i].samples.size(), 10u);
        if (i > 0)
            EXPECT_TRUE(Vantrel::StreamID::Less(block.entries[i - 1].stream, block.entries[i].stream));
        if (block.entries[i].stream == offSensor) {
            sawOff = true;
            for (double v : block.entries[i].samples)
                EXPECT_TRUE(std::isnan(v));
        }
        if (block.entries[i].stream == readySensor) {
            sawReady = true;
            for (double v : block.entries[i].samples) {
                EXPECT_TRUE(std::isfinite(v));
                EXPECT_LT(std::abs(v), 5e-9);
            }
        }
    }
    EXPECT_TRUE(sawOff);
    EXPECT_TRUE(sawReady);
}

// An absurd hand-edited duration means "never": 1e300 s once overflowed the clock
// and the restart passed at once.
TEST(SimSession, AnAbsurdlyLongDurationNeverEnds)
{
    ConfigFile file(FastSystemJson(R"("durations": {"restart_started": 1e300})"));
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    {
        TestCall call;
        c.system->RestartSensors({1});
    }
    // The restart must first be seen to begin; only then does a status that is still 2 after the
    // sleep show that the duration has not run out.
    ASSERT_TRUE(Eventually([&] { return StatusOf(*c.system, 1) == 2; }, std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(StatusOf(*c.system, 1), 2);
}

TEST(SimSession, SensorCommandsGoThroughTheirStatuses)
{
    // The passing states (2 and 4) last about a second here, so the table can be read
    // while they hold even on a loaded machine; every wait is for an event, never a sleep.
    ConfigFile file(FastSystemJson(R"("durations": {"restart_started": 100, "init_ready": 100})"));
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    // Searches the whole record and not just new events, so a status that came and went before the
    // call still counts. It therefore proves that a status was reported, not that it still holds.
    const auto reported = [&](int sensor, int status) {
        return c.handler.WaitFor([&] {
            for (const auto& e : c.handler.events)
                if (e.name == "SensorStatusChanged" && e.sensor == sensor && e.status == status)
                    return true;
            return false;
        }, std::chrono::seconds(60));
    };
    // 1 off, 3 started, 5 ready at the start.
    {
        TestCall call;
        EXPECT_FALSE(c.system->InitializeSensors({1, 2})) << "no started sensor listed";
        // Listing 99 beside sensor 1 must not keep sensor 1 from restarting.
        c.system->RestartSensors({1, 99});
    }
    ASSERT_TRUE(reported(1, 2));
    // The event and the table are two separate views, so the table is polled and may follow the
    // event a little later.
    EXPECT_TRUE(Eventually([&] { return StatusOf(*c.system, 1) == 2; }, std::chrono::seconds(60)));
    ASSERT_TRUE(reported(1, 3));
    // Status 3 holds until the next command, so one read is enough here, unlike the passing states
    // 2 and 4.
    EXPECT_EQ(StatusOf(*c.system, 1), 3);
    {
        TestCall call;
        EXPECT_TRUE(c.system->InitializeSensors({1, 3}));
    }
    ASSERT_TRUE(reported(1, 4));
    EXPECT_TRUE(Eventually([&] { return StatusOf(*c.system, 1) == 4; }, std::chrono::seconds(60)));
    ASSERT_TRUE(reported(1, 5));
    ASSERT_TRUE(reported(3, 5));
    EXPECT_EQ(StatusOf(*c.system, 1), 5);
    EXPECT_EQ(StatusOf(*c.system, 3), 5);
    {
        TestCall call;
        const auto entry = c.system->GetSensorConfig().at(1);
        // Field values count as valid once the sensor is ready, and stopping it withdraws them
        // again below.
        EXPECT_TRUE(entry.fieldsValid);
        EXPECT_NE(entry.bzField, 0.0);
        c.system->StopSensors({1});
    }
    ASSERT_TRUE(reported(1, 1));
    {
        TestCall call;
        EXPECT_EQ(c.system->GetSensorConfig().at(1).statusCode, 1);
        EXPECT_FALSE(c.system->GetSensorConfig().at(1).fieldsValid);
    }
    // Status changes were reported with their sensor, each once and in order.
    std::vector<int> path;
    for (const auto& e : c.handler.Events())
        if (e.name == "SensorStatusChanged" && e.sensor == 1)
            path.push_back(e.status);
    EXPECT_EQ(path, (std::vector<int>{2, 3, 4, 5, 1}));
    EXPECT_TRUE(c.handler.WaitFor([&] { return c.handler.Count("SensorConfigChanged") >= 3; }, std::chrono::seconds(60)));
}

TEST(SimSession, FlagsShowAtOnceAndUnknownIdsChangeNothing)
{
    ConfigFile file(FastSystemJson());
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    TestCall call;
    const std::string id = c.system->GetSensorSerial(2);
    ASSERT_EQ(id.size(), 6u);
    c.system->SetSensorBad(id, true);
    c.system->SetSensorDisabled(id, true);
    auto map = c.system->GetSensorConfig();
    EXPECT_TRUE(map.at(2).isMarkedBad);
    EXPECT_TRUE(map.at(2).isDisabled);
    // An id of the right length that no sensor has. The loop below then expects the mark on sensor
    // 2 alone.
    c.system->SetSensorBad("ZZZZZZ", true);
    map = c.system->GetSensorConfig();
    for (const auto& [n, e] : map)
        EXPECT_EQ(e.isMarkedBad, n == 2);
    c.system->RestartSensors({2});
    // There is no event to wait for when a command is ignored. Had the restart been taken, the
    // status would have left 1 for 2 or 3 by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(c.system->GetSensorConfig().at(2).statusCode, 1) << "disabled sensors ignore restart";
}

TEST(SimSession, ModeChangeTakesReadySensorsOutAndReannouncesStreams)
{
    ConfigFile file(FastSystemJson());
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    {
        TestCall call;
        c.system->SetSensorMode(3, {5});
    }
    // Sensor 5 starts out ready, and the new mode puts it back to started, so it has to be
    // initialized again before it is ready.
    EXPECT_TRUE(Eventually([&] { return StatusOf(*c.system, 5) == 3; }));
    // Channel index 4 is sensor 5, as indexes start at 0. Two-axis sensors announce only bz and
    // by, so this id can appear only after the change to three axes.
    const uint32_t bx = StreamIDBase::MakeValue(28, 0, 4);
    EXPECT_TRUE(c.handler.WaitFor([&] { return c.handler.announced.count(bx) > 0; }));
    TestCall call;
    EXPECT_EQ(c.system->GetSensorConfig().at(5).axisMode, 3);
}

TEST(SimSession, NoCallbackAfterDisconnectAndOperationsAreHarmlessAfterIt)
{
    ConfigFile file(FastSystemJson());
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    {
        TestCall call;
        c.system->Disconnect();
        // The second call checks that disconnecting an already ended session does no harm.
        c.system->Disconnect();
    }
    const size_t events = c.handler.Events().size();
    const size_t blocks = c.handler.Blocks();
    // At 1000 samples per second and 10 per block, about ten blocks would arrive in this time if
    // the stream were still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(c.handler.Events().size(), events);
    EXPECT_EQ(c.handler.Blocks(), blocks);
    EXPECT_EQ(c.handler.Count("ChassisDisconnected"), 0);

    // A disconnected and a never-started system answer false, empty, null or 0.
    TestCall call;
    // Obtained from the manager but never started, so it goes through the same list of calls as
    // the disconnected system.
    auto never = c.mgr->GetSystem("127.0.0.9");
    ASSERT_TRUE(never);
    for (Vantrel::System* s : {c.system.get(), never.get()}) {
        EXPECT_EQ(s->GetSystemConfig(), nullptr);
        EXPECT_TRUE(s->GetSensorConfig().empty());
        EXPECT_FALSE(s->InitializeSensors({1, 2, 3}));
        EXPECT_EQ(s->GetSystemName(), "");
        EXPECT_FALSE(s->StartLocalization(3, {}, "", ""));
        EXPECT_FALSE(s->ConfigureDigitalTrigger(1, "", 1, 0, 1, true));
        EXPECT_FALSE(s->ConfigureAnalogTrigger(1, "", 1, 1, 1.0, true));
        EXPECT_FALSE(s->DisableTrigger(1));
        EXPECT_FALSE(s->SetAnalogOutSensorStream(1, 1, 26, 1.0f, 0.0f));
        EXPECT_FALSE(s->DisableAnalogOutSensorStream(1));
        EXPECT_FALSE(s->InstallParameterFile("/etc/hostname"));
        // A valid, open directory, so that the two refusals below come from the state of the
        // system and not from a bad target.
        const auto tmp = std::make_shared<const filesafe::Root>(filesafe::Root::open("/tmp").value());
        EXPECT_FALSE(s->SaveSensorInfo({}, tmp, "x", false));
        EXPECT_FALSE(s->SaveSystemConfig(tmp, "x", false));
        // Set to 1 so that the check for 0 shows that a failed call still overwrites its output.
        double x = 1, y = 1, z = 1;
        EXPECT_FALSE(s->GetSensorPosition(1, &x, &y, &z));
        EXPECT_EQ(x, 0.0);
        EXPECT_EQ(s->GetSensorSerial(1), "");
        std::string path = "x";
        EXPECT_FALSE(s->StopRecording(path));
        EXPECT_FALSE(s->StartRecording({}, {}));
        EXPECT_EQ(s->EstimateRecordingSize(10), 0u);
        EXPECT_EQ(s->GetGeoParser(3), nullptr);
        EXPECT_EQ(s->GetHelmetSerial(3), 0u);
        EXPECT_EQ(s->GetHelmetInfo(3), nullptr);
        EXPECT_TRUE(s->GetSensorLocations(25761).empty());
        EXPECT_FALSE(s->GetLocalizationResult().success);
        int n = 0;
        EXPECT_FALSE(s->SocketToNumber(2, 0, 0, &n));
        EXPECT_FALSE(s->NumberToSocket(2, 1, &n, &n));
        EXPECT_FALSE(s->IsTriAxisAllowed());
        // The calls from here on have their results left unchecked. They must return without a
        // crash, and the event count after the loop shows that none of them caused a late
        // callback.
        s->RestartSensors({1});
        s->StopSensors({1});
        s->EnableStreams(true, 134, {2}, false);
        s->SetStreamRate(255, 2000);
        s->SetSensorMode(3, {});
        s->SetHpiPositions({});
        s->StartHpiScan({}, {}, {});
        s->ResetHpi();
        s->Reboot(false);
        s->PerformUpdate("vantrel-1.2.3");
        s->CommitUpdate();
        s->PullDiagnostics("/tmp", {});
        s->ClearCache();
        s->SetSensorBad("000001", true);
        Vantrel::WavegenConfig w;
        s->ConfigureWavegen(w);
        s->ResetWavegen();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(c.handler.Events().size(), events);
}

TEST(SimSession, DisconnectFromInsideDataReadyNeitherDeadlocksNorCallsBackAfterwards)
{
    ConfigFile file(FastSystemJson());
    Connection c;
    std::atomic<bool> disconnected{false};
    std::atomic<int> after{0};
    // Runs on the thread that delivers data, so Disconnect must not wait for that same thread to
    // finish. The flag is set before Disconnect, so any later block is counted in after and
    // Disconnect is called only once.
    c.handler.onData = [&](const Vantrel::SampleBlock&) {
        if (disconnected)
            ++after;
        else if (c.handler.Blocks() >= 3) {
            disconnected = true;
            c.system->Disconnect();
        }
    };
    ASSERT_TRUE(c.Open());
    EXPECT_TRUE(Eventually([&] { return disconnected.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(after.load(), 0);
}

TEST(SimSession, WithdrawingAndDestroyingWhileStreaming)
{
    ConfigFile file(FastSystemJson());
    auto c = std::make_unique<Connection>();
    ASSERT_TRUE(c->OpenAndWaitForData());
    c->system->RegisterCallbackHandler(nullptr);
    // Counted right after the handler was withdrawn: once that call has returned, no further block
    // may reach it, though the session itself goes on.
    const size_t blocks = c->handler.Blocks();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(c->handler.Blocks(), blocks);

    // The System and then the manager destroyed while streaming.
    Connection d;
    ASSERT_TRUE(d.OpenAndWaitForData());
    // The handler belongs to d and outlives both objects, so a late callback would be counted and
    // not write into freed memory.
    d.system.reset();
    d.mgr.reset();
    const size_t after = d.handler.Blocks();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(d.handler.Blocks(), after);
}

TEST(SimSession, ANewerSessionEndsTheOlderSilently)
{
    ConfigFile file(FastSystemJson());
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    RecordingHandler second;
    TestCall call;
    auto newer = c.mgr->GetSystem("127.0.0.9");
    // Registered before Start so that the handler gets the session's callbacks from the beginning.
    newer->RegisterCallbackHandler(&second);
    ASSERT_TRUE(newer->Start());
    // Taken once Start has returned, when the older session must already be still. Waiting for the
    // newer one's blocks gives the older one time to show any stray block.
    const size_t blocks = c.handler.Blocks();
    EXPECT_TRUE(second.WaitFor([&] { return second.blocks > 2; }));
    EXPECT_EQ(c.handler.Blocks(), blocks);
    EXPECT_EQ(c.handler.Count("ChassisDisconnected"), 0);
    // Ends the session while second is still alive. Locals are destroyed in reverse order, so
    // second would otherwise go before c and its manager.
    newer->Disconnect();
}
