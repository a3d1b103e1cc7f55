/*
 * Runs a simulated system with scripted faults and checks what a client sees through return
 * values, callbacks and later discovery. The JSON lists either timed events or operations that are
 * to fail; a connection then starts streaming, and its handler records events and data blocks for
 * the tests to wait on. Faults happen on the simulator's own schedule, so tests wait for an event
 * before they query the state it leaves behind. Where a chassis goes away, the old connection is
 * closed and a new system object with a new handler is used after it returns.
 */
#include "SimTestSupport.h"

#include <cmath>

using namespace vantrel_test;
using Vantrel::StreamIDBase;

TEST(SimFaults, ChassisLostThenReconnectAfterTheDownTime)
{
    ConfigFile file(FastSystemJson(R"("events": [{"kind": "chassis_lost", "at_s": 20, "down_s": 30}])"));
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    ASSERT_TRUE(c.handler.WaitForEvent("ChassisDisconnected"));
    const auto events = c.handler.Events();
    // The loss must be reported once, not repeated while the chassis stays away.
    EXPECT_EQ(c.handler.Count("ChassisDisconnected"), 1);
    for (const auto& e : events)
        if (e.name == "ChassisDisconnected")
            EXPECT_EQ(e.status, int(Vantrel::ChassisDisconnectReason::ConnectionError));
    TestCall call;
    // These checks belong to the down time: the configuration is gone, discovery finds nothing and
    // the address gives no system.
    EXPECT_EQ(c.system->GetSystemConfig(), nullptr);
    c.mgr->StartDeviceDiscovery();
    EXPECT_TRUE(c.mgr->WaitForDeviceDiscovery().empty());
    EXPECT_EQ(c.mgr->GetSystem("127.0.0.9"), nullptr);
    c.system->Disconnect();
    // Polls until the chassis is back, so the test does not depend on the exact length of the down
    // time.
    EXPECT_TRUE(Eventually([&] { return c.mgr->GetSystem("127.0.0.9") != nullptr; }));
    // A fresh handler starts with no blocks, so any block it counts must come from the new
    // connection.
    RecordingHandler again;
    auto system = c.mgr->GetSystem("127.0.0.9");
    system->RegisterCallbackHandler(&again);
    EXPECT_TRUE(system->Start());
    EXPECT_TRUE(again.WaitFor([&] { return again.blocks > 0; }));
    // Withdrawn before the disconnect, so that closing the connection reports nothing to this
    // local handler.
    system->RegisterCallbackHandler(nullptr);
    system->Disconnect();
}

TEST(SimFaults, InjectedFailuresPerOperation)
{
    // With "times" set to 1 an operation fails once and then works, as the two InitializeSensors
    // calls show. The "message" text comes back with the failed scan.
    ConfigFile file(FastSystemJson(R"("failures": [
        {"op": "GetSystem", "times": 1},
        {"op": "InitializeSensors", "times": 1},
        {"op": "ConfigureDigitalTrigger"}, {"op": "ConfigureAnalogTrigger"}, {"op": "DisableTrigger"},
        {"op": "SaveSensorInfo"}, {"op": "SaveSystemConfig"}, {"op": "InstallParameterFile"},
        {"op": "SetAnalogOutSensorStream"},
        {"op": "StartHpiScan", "message": "coil open"},
        {"op": "PerformUpdate"}, {"op": "CommitUpdate"}])"));
    Connection c;
    TestCall call;
    // The connection is put together by hand here because the first GetSystem call has to be seen
    // failing.
    c.mgr = std::make_unique<Vantrel::VantrelMgr>();
    EXPECT_EQ(c.mgr->GetSystem("127.0.0.9"), nullptr) << "the first GetSystem fails";
    c.system = c.mgr->GetSystem("127.0.0.9");
    ASSERT_TRUE(c.system);
    // Registered before Start so that no early event or block is missed.
    c.system->RegisterCallbackHandler(&c.handler);
    ASSERT_TRUE(c.system->Start());
    ASSERT_TRUE(c.handler.WaitFor([&] { return c.handler.blocks > 0; }));
    EXPECT_FALSE(c.system->InitializeSensors({3, 4}));
    EXPECT_TRUE(c.system->InitializeSensors({3, 4})) << "only once";
    EXPECT_FALSE(c.system->ConfigureDigitalTrigger(1, "", 1, 0, 1, true));
    EXPECT_FALSE(c.system->ConfigureAnalogTrigger(2, "", 1, 1, 1.0, true));
    EXPECT_FALSE(c.system->DisableTrigger(1));
    // A real, opened folder is passed to both save calls, so their failure does not come from a
    // missing destination.
    const auto folder = std::make_shared<const filesafe::Root>(filesafe::Root::open(file.Dir().string()).value());
    EXPECT_FALSE(c.system->SaveSensorInfo({}, folder, "s.tsv", false));
    EXPECT_FALSE(c.system->SaveSystemConfig(folder, "c.txt", false));
    EXPECT_FALSE(c.system->InstallParameterFile(file.Path()));
    EXPECT_FALSE(c.system->SetAnalogOutSensorStream(1, 5, 26, 1.0f, 0.0f));
    // The outcome of these two calls is read from their completion events, whose flag must be
    // false.
    c.system->PerformUpdate("vantrel-2.0.0-g1.tar");
    c.system->CommitUpdate();
    // The scan is started only after the positions have been set and HpiScanReady has arrived.
    c.system->SetHpiPositions({});
    EXPECT_TRUE(c.handler.WaitForEvent("HpiScanReady"));
    c.system->StartHpiScan({}, {}, {});
    EXPECT_TRUE(c.handler.WaitForEvent("HpiScanComplete"));
    EXPECT_TRUE(c.handler.WaitForEvent("UpgradeComplete"));
    EXPECT_TRUE(c.handler.WaitForEvent("UpdateCommitComplete"));
    for (const auto& e : c.handler.Events()) {
        if (e.name == "HpiScanComplete") {
            EXPECT_FALSE(e.flag);
            EXPECT_EQ(e.text2, "coil open");
        }
        if (e.name == "UpgradeComplete" || e.name == "UpdateCommitComplete")
            EXPECT_FALSE(e.flag);
    }
}

TEST(SimFaults, TimedSensorEventsAndStreamStops)
{
    // The faults share one start time but touch different sensors and streams, so each effect can
    // be checked separately. AI1 is removed for 20 seconds and must return, while DI1 turns to NaN
    // with no end given.
    ConfigFile file(FastSystemJson(R"("events": [
        {"kind": "sensor_fails", "at_s": 10, "sensor": 5, "code": 42},
        {"kind": "field_out_of_range", "at_s": 10, "sensor": 6},
        {"kind": "sensor_removed", "at_s": 10, "sensor": 7},
        {"kind": "stream_stops", "at_s": 10, "streams": ["AI1"], "how": "removed", "for_s": 20},
        {"kind": "stream_stops", "at_s": 10, "streams": ["DI1"], "how": "nan"},
        {"kind": "rename_channel", "at_s": 10, "stream": "s8_bz", "name": "Oz"},
        {"kind": "helmet_added", "at_s": 10, "slot": 3, "added": false}])"));
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    ASSERT_TRUE(c.handler.WaitFor([&] {
        return c.handler.Count("SensorError") > 0 && c.handler.Count("SensorRemoved") > 0
            && c.handler.Count("AlternateChannelNameChanged") > 0 && c.handler.Count("HelmetAdded") > 0;
    }));
    // Rebuilds the numeric ids of the streams that the configuration calls AI1 and DI1, for
    // comparison with the ids in events and data blocks.
    const uint32_t ai1 = StreamIDBase::MakeValue(134, 0, 16);
    const uint32_t di1 = StreamIDBase::MakeValue(133, 0, 6);
    // Other channels may be removed too, so the event must carry the id of AI1.
    EXPECT_TRUE(c.handler.WaitFor([&] {
        for (const auto& e : c.handler.events)
            if (e.name == "RemoveChannel" && e.value == ai1)
                return true;
        return false;
    }));
    EXPECT_TRUE(c.handler.WaitFor([&] { return c.handler.announced.count(ai1) > 0; })) << "announced again on resume";
    for (const auto& e : c.handler.Events()) {
        if (e.name == "SensorError") {
            EXPECT_EQ(e.sensor, 5);
            EXPECT_EQ(e.value, 42u);
        }
        if (e.name == "AlternateChannelNameChanged") {
            EXPECT_EQ(e.text, "Oz");
            EXPECT_EQ(e.text2, "Oz");
        }
        if (e.name == "HelmetAdded") {
            EXPECT_EQ(e.sensor, 3);
            EXPECT_FALSE(e.flag);
        }
    }
    {
        // Blocks arrive while the test runs, so the handler's mutex is held while the last one is
        // read. A stream stopped with "nan" may still have entries, and every sample in them must
        // be NaN; isnan is needed because NaN never equals itself.
        std::lock_guard lock(c.handler.m);
        for (const auto& entry : c.handler.lastBlock.entries)
            if (entry.stream == di1)
                for (double v : entry.samples)
                    EXPECT_TRUE(std::isnan(v));
    }
    TestCall call;
    // The failed sensor stays in the map with status 6 and its code 42, the one out of range has
    // status 3, and the removed one has no entry.
    const auto map = c.system->GetSensorConfig();
    EXPECT_EQ(map.at(5).statusCode, 6);
    EXPECT_EQ(map.at(5).failureCode, 42u);
    EXPECT_EQ(map.at(6).statusCode, 3);
    EXPECT_FALSE(map.count(7));
    EXPECT_EQ(c.system->GetHelmetSerial(3), 0u);
}

TEST(SimFaults, ReportConfigFalseNeverSendsTheConfiguration)
{
    ConfigFile file(FastSystemJson(R"("report_config": false)"));
    Connection c;
    // Waiting for data first gives the configuration time to arrive, so a count of zero means more
    // than having looked too early.
    ASSERT_TRUE(c.OpenAndWaitForData());
    EXPECT_EQ(c.handler.Count("HaveChassisConfig"), 0);
    TestCall call;
    EXPECT_EQ(c.system->GetSystemConfig(), nullptr);
}

TEST(SimFaults, RebootReportsOnceThenTheSystemComesBack)
{
    // Listed as starting for about a second, so the polling below sees it on a loaded machine.
    ConfigFile file(FastSystemJson(R"("durations": {"reboot_starting": 100})"));
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    {
        TestCall call;
        c.system->PerformUpdate("vantrel-2.1.0-gabc");
    }
    // The reboot is requested only once the update has been reported complete.
    ASSERT_TRUE(c.handler.WaitForEvent("UpgradeComplete"));
    {
        TestCall call;
        c.system->Reboot(false);
    }
    ASSERT_TRUE(c.handler.WaitForEvent("ChassisDisconnected"));
    EXPECT_EQ(c.handler.Count("ChassisDisconnected"), 1);
    for (const auto& e : c.handler.Events())
        if (e.name == "ChassisDisconnected")
            EXPECT_EQ(e.status, int(Vantrel::ChassisDisconnectReason::Reboot));
    TestCall call;
    // Keeps changes only: polling -1, -1, 1, 1, 0 leaves -1, 1, 0. Here -1 means that discovery
    // listed no system.
    std::vector<int> statuses;
    EXPECT_TRUE(Eventually([&] {
        c.mgr->StartDeviceDiscovery();
        const auto rows = c.mgr->WaitForDeviceDiscovery();
        const int status = rows.empty() ? -1 : rows[0].status;
        if (statuses.empty() || statuses.back() != status)
            statuses.push_back(status);
        return status == 0;
    }));
    // The first poll must find nothing, so the system has left the list before it returns.
    EXPECT_EQ(statuses.front(), -1) << statuses.size() << " " << (statuses.size() > 1 ? statuses[1] : 99);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), 1), statuses.end()) << "listed as starting first";
    c.system->Disconnect();
    RecordingHandler again;
    auto system = c.mgr->GetSystem("127.0.0.9");
    system->RegisterCallbackHandler(&again);
    ASSERT_TRUE(system->Start());
    // The update survives the reboot but still waits for a commit, which the new connection is
    // told about and then carries out.
    EXPECT_TRUE(again.WaitForEvent("PendingUpdateCommit"));
    system->CommitUpdate();
    EXPECT_TRUE(again.WaitForEvent("UpdateCommitComplete"));
    // The version number 2.1.0 comes from the name passed to PerformUpdate, while its last part is
    // replaced by gsim.
    EXPECT_EQ(system->GetSystemConfig()->chassis[0].version, "vantrel-2.1.0-gsim");
    system->RegisterCallbackHandler(nullptr);
    system->Disconnect();
}
