// The ready-made two-chassis scenario: discovery, records, numbering, and the events
// it scripts on demand.
#include "SimTestSupport.h"

#include <algorithm>

using namespace vantrel_test;
using Vantrel::StreamIDBase;

namespace {

// The tests open their connections with this address; the discovery test checks that the system
// named "TwoChassis" reports it.
constexpr const char* kTwoChassis = "127.0.0.2";

// The two-chassis scenario with a request log (numbering calls included when asked).
struct ScenarioRun {
    // Loads the shared scenario, overrides three of its top-level keys and hands the result to a
    // ConfigFile. The tests declare it before their Connection or manager, so that object is
    // destroyed first and the log directory outlives it.
    explicit ScenarioRun(bool numbering = true, double speed = 10.0)
        : dir(TempDir())
    {
        auto json = Scenario("two-chassis.json");
        json["request_log"] = (dir / "requests.jsonl").string();
        json["request_log_numbering"] = numbering;
        json["speed"] = speed;
        file = std::make_unique<ConfigFile>(json.dump());
    }
    ~ScenarioRun()
    {
        // The error_code overload reports a failed delete through ec; the throwing overload would
        // end the process if it threw out of this destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Reads the file anew on each call, so the result covers only what was logged up to then. Call
    // it after the requests under test.
    std::vector<Request> Requests() const { return ReadRequestLog((dir / "requests.jsonl").string()); }

    // Must stay initialised before the constructor body runs, which builds the log path from it.
    std::filesystem::path dir;
    std::unique_ptr<ConfigFile> file;
};

int CountOf(const std::vector<Request>& requests, const std::string& op)
{
    return int(std::count_if(requests.begin(), requests.end(), [&](const Request& r) { return r.op == op; }));
}

} // namespace

TEST(SimScenario, DiscoveryListsBothSystemsInOrder)
{
    ScenarioRun run;
    TestCall call;
    Vantrel::VantrelMgr mgr;
    mgr.StartDeviceDiscovery();
    const auto rows = mgr.WaitForDeviceDiscovery();
    // Fatal because the checks below index both rows.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "TwoChassis");
    EXPECT_EQ(rows[0].address, kTwoChassis);
    // 0x2A5F is 10847; the configuration test finds the same serial on the first chassis.
    EXPECT_EQ(rows[0].serial, 0x2A5Fu);
    EXPECT_EQ(rows[0].numChassis, 2u);
    EXPECT_EQ(rows[0].status, 0);
    EXPECT_EQ(rows[1].name, "Beef");
    // 48879 is 0xBEEF, matching the system's name.
    EXPECT_EQ(rows[1].serial, 48879u);
    EXPECT_EQ(rows[1].numChassis, 1u);
    EXPECT_EQ(rows[1].status, 2);
}

TEST(SimScenario, TwoChassisRecordsAndNumbering)
{
    ScenarioRun run;
    Connection c;
    ASSERT_TRUE(c.Open(kTwoChassis));
    ASSERT_TRUE(c.handler.WaitForEvent("HaveChassisConfig"));
    TestCall call;
    const auto config = c.system->GetSystemConfig();
    ASSERT_TRUE(config);
    ASSERT_EQ(config->chassis.size(), 2u);
    const auto& first = config->chassis[0];
    const auto& second = config->chassis[1];
    EXPECT_EQ(first.serial, 0x2A5Fu);
    EXPECT_FALSE(first.databaseReadOnly);
    EXPECT_TRUE(second.databaseReadOnly);

    // Card types and states slot by slot.
    const std::vector<std::pair<int, int>> firstSlots = {{9, 1}, {2, 1}, {8, 1}, {2, 1}, {1, 1}, {4, 1}, {6, 1}, {3, 1}, {5, 2}};
    // The loop below indexes both lists by the same s, so a length mismatch has to stop the test
    // here. Each pair is card type, then status.
    ASSERT_EQ(first.slots.size(), firstSlots.size());
    for (size_t s = 0; s < firstSlots.size(); ++s) {
        EXPECT_EQ(first.slots[s].cardType, firstSlots[s].first) << "slot " << s;
        EXPECT_EQ(first.slots[s].status, firstSlots[s].second) << "slot " << s;
    }
    EXPECT_EQ(second.slots[1].status, 3);
    EXPECT_EQ(second.slots[2].status, 4);
    // A slot is outdated when its version sorts below the available one; slot 0 of the second
    // chassis is, slot 3 is not.
    EXPECT_TRUE(second.slots[0].version < second.slots[0].availableVersion) << "the outdated slot";
    EXPECT_FALSE(second.slots[3].version < second.slots[3].availableVersion);
    // The slot holds its configuration through a base pointer, so the cast tells whether the card
    // has the driver's own type. Slot 0 (card type 9) must give one, slot 2 (card type 8) must
    // not.
    const auto driver = std::dynamic_pointer_cast<Vantrel::VantrelPeripheralDriverConfig>(first.slots[0].config);
    ASSERT_TRUE(driver);
    EXPECT_TRUE(driver->hasBreakoutBoard);
    EXPECT_EQ(driver->breakoutBoardSerial, 0xB0B0u);
    EXPECT_FALSE(std::dynamic_pointer_cast<Vantrel::VantrelPeripheralDriverConfig>(first.slots[2].config));
    ASSERT_TRUE(first.slots[7].helmet);
    // GetHelmetSerial counts slots from 1 while the slots vector counts from 0, so slot 8 here is
    // slots[7] above.
    EXPECT_EQ(c.system->GetHelmetSerial(8), 0x64A1u);

    // Numbering across both chassis: coils of the peripheral driver and the HPI card share one count.
    const SocketNumber cases[] = {{9, 0, 0, 1}, {8, 0, 5, 6}, {8, 0, 12, 7}, {8, 0, 17, 12}, {2, 0, 4, 5},
        {2, 0, 15, 16}, {2, 1, 0, 65}, {2, 1, 7, 72}, {4, 0, 20, 1}, {4, 1, 12, 65}, {5, 0, 32, 1}, {6, 0, 6, 1},
        {7, 1, 2, 17}, {3, 0, 7, 8}};
    // A fatal failure inside the helper only leaves the helper; this wrapper makes it end the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(ExpectSocketNumbersBothWays(*c.system, cases));
    int n = 0;
    EXPECT_FALSE(c.system->SocketToNumber(8, 1, 0, &n)) << "no coil card in chassis 1";
    EXPECT_FALSE(c.system->SocketToNumber(2, 0, 16, &n)) << "slot 4 holds an unknown card";
    // Number 16 (socket 15) is the last one proved valid above, so 17 would be socket 16, which
    // was just refused in the other direction.
    EXPECT_FALSE(c.system->NumberToSocket(2, 17, nullptr, nullptr));

    // The numbering calls show in the request log when the scenario asks for them.
    const auto requests = run.Requests();
    // The helper makes one call per row in each direction. The extra two here and one below are
    // the refused calls above, so calls that return false are logged too: 14 rows give 16 and 15.
    EXPECT_EQ(CountOf(requests, "SocketToNumber"), int(std::size(cases)) + 2);
    EXPECT_EQ(CountOf(requests, "NumberToSocket"), int(std::size(cases)) + 1);
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const Request& r) {
        return r.op == "SocketToNumber" && r.args == nlohmann::json{{"cardType", 8}, {"chassis", 0}, {"socket", 12}};
    }));
}

TEST(SimScenario, NumberingCallsStayOutOfTheRequestLogUnlessAsked)
{
    ScenarioRun run(false);
    Connection c;
    ASSERT_TRUE(c.Open(kTwoChassis));
    ASSERT_TRUE(c.handler.WaitForEvent("HaveChassisConfig"));
    {
        TestCall call;
        int n = 0;
        c.system->SocketToNumber(2, 0, 4, &n);
        c.system->NumberToSocket(2, 5, nullptr, nullptr);
        // Serves as the control: it is logged even with numbering off, so the zero counts below
        // can't come from a log that records nothing.
        c.system->IsTriAxisAllowed();
    }
    const auto requests = run.Requests();
    EXPECT_EQ(CountOf(requests, "SocketToNumber"), 0);
    EXPECT_EQ(CountOf(requests, "NumberToSocket"), 0);
    EXPECT_EQ(CountOf(requests, "IsTriAxisAllowed"), 1);
    EXPECT_EQ(CountOf(requests, "Start"), 1);
}

TEST(SimScenario, SecondChassisConfigurationOnDemand)
{
    ScenarioRun run;
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData(kTwoChassis));
    // Taken after the first data has arrived, as the baseline for the comparison at the end.
    const int adds = c.handler.Count("AddChannel");
    {
        TestCall call;
        // This request triggers the scripted event. Connecting already produced one
        // HaveChassisConfig, so the wait below is for the second.
        c.system->SyncSupportAccess();
    }
    ASSERT_TRUE(c.handler.WaitFor([&] { return c.handler.Count("HaveChassisConfig") == 2; }));
    TestCall call;
    EXPECT_TRUE(c.system->GetSystemConfig());
    EXPECT_EQ(c.handler.Count("AddChannel"), adds) << "nothing changed, nothing re-announced";
}

TEST(SimScenario, ScriptedChannelsRenameAndSensorRemoval)
{
    ScenarioRun run;
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData(kTwoChassis));
    uint32_t ai3 = 0;
    ASSERT_TRUE(StreamIDBase::GetStreamIdFromString("AI3", ai3, -1));
    // With a zero timeout this tests the present state instead of waiting: AI3 must not be
    // announced before the script runs.
    EXPECT_FALSE(c.handler.WaitFor([&] { return c.handler.announced.count(ai3) > 0; }, std::chrono::milliseconds(0)));
    {
        TestCall call;
        c.system->RestorePrivileges();
    }
    // The rename is the last step of the script that matters here, so once it has arrived the
    // channel must already be announced.
    ASSERT_TRUE(c.handler.WaitForEvent("AlternateChannelNameChanged"));
    {
        std::lock_guard lock(c.handler.m);
        EXPECT_TRUE(c.handler.announced.count(ai3));
    }
    // These checks run only for events that exist; that the channel and the rename did occur is
    // established above.
    for (const auto& e : c.handler.Events()) {
        if (e.name == "AddChannel" && e.value == ai3)
            EXPECT_EQ(e.attribute, 3);
        if (e.name == "AlternateChannelNameChanged") {
            EXPECT_EQ(e.value, ai3);
            EXPECT_EQ(e.text, "Stim");
            EXPECT_EQ(e.text2, "Stim") << "the StreamID carries the new name";
        }
    }
    // Blocks carry the new stream once announced.
    const size_t seen = c.handler.Blocks();
    ASSERT_TRUE(c.handler.WaitFor([&] { return c.handler.blocks > seen + 2; }));
    {
        // Blocks keep arriving during the test, so lastBlock may only be read under the handler's
        // mutex.
        std::lock_guard lock(c.handler.m);
        EXPECT_TRUE(std::any_of(c.handler.lastBlock.entries.begin(), c.handler.lastBlock.entries.end(),
            [&](const Vantrel::SampleEntry& e) { return e.stream == ai3; }));
    }

    {
        TestCall call;
        c.system->EndSupportAccess();
    }
    ASSERT_TRUE(c.handler.WaitForEvent("SensorRemoved"));
    const auto events = c.handler.Events();
    // The last argument counts from 0, so 4 belongs to sensor 5.
    const uint32_t bzOf5 = StreamIDBase::MakeValue(26, 0, 4);
    // Positions in the event list, with -1 for not found; index 0 is a valid hit, hence the
    // comparisons with 0 below.
    int removedAi3 = -1, removedBz = -1, sensorRemoved = -1;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].name == "RemoveChannel" && events[i].value == ai3)
            removedAi3 = int(i);
        if (events[i].name == "RemoveChannel" && events[i].value == bzOf5)
            removedBz = int(i);
        if (events[i].name == "SensorRemoved") {
            sensorRemoved = int(i);
            EXPECT_EQ(events[i].sensor, 5);
        }
    }
    EXPECT_GE(removedAi3, 0);
    // Fatal because a missing removal would leave -1, which would pass the order check that
    // follows.
    ASSERT_GE(removedBz, 0);
    EXPECT_LT(removedBz, sensorRemoved) << "the sensor's streams go first";
    TestCall call;
    EXPECT_FALSE(c.system->GetSensorConfig().count(5));
}

TEST(SimScenario, LogLinesFromSeveralThreadsAtOnce)
{
    ScenarioRun run;
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData(kTwoChassis));
    // Lets the level 1 lines through. The level is set back to 2 below because the next test
    // relies on those lines being dropped.
    Vantrel::SetCoreLogLevel(1);
    {
        TestCall call;
        c.system->SetFullcal(true);
    }
    // Keeps only the script's lines, since the logger records other components too.
    const auto scripted = [&] {
        std::vector<LogLine> lines;
        for (const auto& l : c.logger.Lines())
            if (l.component == "vantrel-script")
                lines.push_back(l);
        return lines;
    };
    // Sixteen lines are four at each of the levels 1, 3, 4 and 9. The count is polled because
    // other threads write them.
    EXPECT_TRUE(Eventually([&] { return scripted().size() == 16; }));
    Vantrel::SetCoreLogLevel(2);
    const auto lines = scripted();
    std::map<int, int> perLevel;
    std::set<std::thread::id> threads;
    for (const auto& l : lines) {
        ++perLevel[l.level];
        threads.insert(l.thread);
    }
    EXPECT_EQ(perLevel, (std::map<int, int>{{1, 4}, {3, 4}, {4, 4}, {9, 4}}));
    EXPECT_EQ(threads.size(), 4u);
    // The request must not write the lines on the caller's own thread.
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
    std::lock_guard lock(c.logger.m);
    // A lower bound, so additional flushes do no harm.
    EXPECT_GE(c.logger.flushes, 4) << "a flush after each error line";
}

TEST(SimScenario, ScriptedLogLinesBelowTheCoreLevelAreDropped)
{
    ScenarioRun run;
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData(kTwoChassis));
    {
        TestCall call;
        c.system->SetFullcal(true);
    }
    EXPECT_TRUE(c.logger.WaitForText("scripted line of level 9"));
    // Of the sixteen scripted lines the four of level 1 are dropped, which leaves 12. The level 9
    // text alone doesn't prove that the other threads are done, so the count is polled.
    EXPECT_TRUE(Eventually([&] {
        int n = 0;
        for (const auto& l : c.logger.Lines())
            n += l.component == "vantrel-script";
        return n == 12;
    }));
    for (const auto& l : c.logger.Lines())
        EXPECT_FALSE(l.component == "vantrel-script" && l.level == 1);
}

TEST(SimScenario, LinkLossOnDemandThenBackAfterTheDownTime)
{
    ScenarioRun run;
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData(kTwoChassis));
    {
        TestCall call;
        // Triggers the scripted link loss.
        c.system->SetStreamMux(26, 1);
    }
    ASSERT_TRUE(c.handler.WaitForEvent("ChassisDisconnected"));
    for (const auto& e : c.handler.Events())
        if (e.name == "ChassisDisconnected")
            EXPECT_EQ(e.status, 1);
    TestCall call;
    c.mgr->StartDeviceDiscovery();
    // Has to run while the link is still down: the lost system is then missing from discovery and
    // only the other one answers.
    const auto during = c.mgr->WaitForDeviceDiscovery();
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0].name, "Beef");
    // Each attempt starts a new discovery, because a finished one can't show a system that returns
    // later.
    EXPECT_TRUE(Eventually([&] {
        c.mgr->StartDeviceDiscovery();
        return c.mgr->WaitForDeviceDiscovery().size() == 2;
    }));
    // Coming back must not report a second disconnection.
    EXPECT_EQ(c.handler.Count("ChassisDisconnected"), 1);
}
