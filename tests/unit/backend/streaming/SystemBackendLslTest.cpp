// Switching LSL on and off on the real backend against the simulation, with the
// fake outlet or the real liblsl.

#include "backend/BackendTestSupport.h"
#include "backend/streaming/FakeLslOutlet.h"
#include "backend/streaming/LslTestSupport.h"

#include "backend/streaming/LslLibrary.h"

#include <QSignalSpy>

#include <dlfcn.h>

namespace {

using namespace backend_test;
using lsl_test::FakeOutletFactory;

// The tests drive the SystemBackend singleton through toggleLsl inside BACKEND_ISOLATED blocks and
// judge it by three traces: the event log, its Qt signals and what the outlet received. The outlet
// factory is installed first, then the simulated system is connected, and only then is streaming
// switched on, because enabling needs a session. Tests that look at messages note the log's length
// beforehand and compare only what came after. The cases about a missing or refusing liblsl leave
// the fake out and go through the default loader.
std::shared_ptr<FakeOutletFactory> connectWithFakeOutlet(SystemBackend& b)
{
    // Shared with the backend, so the test can go on reading opened and log while streaming runs.
    auto factory = std::make_shared<FakeOutletFactory>();
    Access::setLslOutletFactory(b, factory);
    connectSimTwo(b);
    return factory;
}

// The first toggle switches streaming on and is left out of the count. The next four run off, on,
// off, on, so they give four messages and four signals and end enabled. By then three outlets have
// been opened; openOutlets must be 1, which shows that each earlier one was closed, and 0 after
// the last toggle.
TEST(LslSwitching, FourTogglesLogAndSignalEachTime)
{
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json");
        SystemBackend& b = SystemBackend::instance();
        const auto factory = connectWithFakeOutlet(b);
        b.toggleLsl();
        ASSERT_TRUE(b.getLslEnabled());
        ASSERT_EQ(factory->opened.size(), 1u);
        EXPECT_EQ(factory->opened[0].name, "SimTwo");
        EXPECT_EQ(factory->opened[0].channelCount, static_cast<int>(Access::streamMap(b).size()));
        // Live blocks reach the outlet.
        ASSERT_TRUE(waitFor([&] { return factory->log->pushCount > 0; }));

        QSignalSpy changed(&b, &SystemBackend::lslEnabledChanged);
        const int before = eventLogMessages(b).size();
        for (int i = 0; i < 4; ++i)
            b.toggleLsl();
        EXPECT_EQ(eventLogMessages(b).mid(before),
                  (QStringList{"LSL Disabled", "LSL Enabled", "LSL Disabled", "LSL Enabled"}));
        EXPECT_EQ(changed.count(), 4);
        EXPECT_TRUE(b.getLslEnabled());
        // Only the current streamer's outlet stays open.
        EXPECT_EQ(factory->log->openOutlets.load(), 1);
        b.toggleLsl();
        EXPECT_EQ(factory->log->openOutlets.load(), 0);
    });
}

// A refusal must reach both the event log and operationRefused with the same text, in the order of
// the calls. RestartSensors requests are compared with the count taken before the calls, so that
// requests sent earlier do not matter. Once streaming is off, startSensors logs its usual message
// and the refusal count stays at 2.
TEST(LslSwitching, SensorCommandsRefusedWhileStreamingAreSignalledForTheButton)
{
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json");
        SystemBackend& b = SystemBackend::instance();
        connectWithFakeOutlet(b);
        b.selectAllSensors();
        b.toggleLsl();
        ASSERT_TRUE(b.getLslEnabled());
        QSignalSpy refused(&b, &SystemBackend::operationRefused);
        const int restarts = scenario.requestCount("RestartSensors");
        const int before = eventLogMessages(b).size();
        b.startSensors();
        b.initalizeSensors();
        const QStringList told{"Unable to restart sensors during lsl streaming",
                               "Unable to initialize sensors during lsl streaming"};
        EXPECT_EQ(eventLogMessages(b).mid(before), told);
        ASSERT_EQ(refused.count(), 2);
        EXPECT_EQ(refused[0][0].toString(), told[0]);
        EXPECT_EQ(refused[1][0].toString(), told[1]);
        EXPECT_EQ(scenario.requestCount("RestartSensors"), restarts);

        // Streaming off: the same command goes through without a refusal.
        b.toggleLsl();
        b.startSensors();
        EXPECT_EQ(refused.count(), 2);
        EXPECT_EQ(eventLogMessages(b).last(), QStringLiteral("Restart sensors"));
    });
}

// The outlet's channel count is fixed when it opens, so a stream added later has no place in a
// sample. The test sends a block that holds 1.0 for each stream known before and 9.0 for the added
// one; a 9.0 in a push would mean the new stream had leaked in. The device keeps sending blocks
// from elsewhere, which is why pushes are cleared and read under the log's mutex, and why each
// push is checked instead of their number.
TEST(LslSwitching, StreamAnnouncedAfterSwitchOnIsNotPublished)
{
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json");
        SystemBackend& b = SystemBackend::instance();
        const auto factory = connectWithFakeOutlet(b);
        const std::set<Vantrel::StreamID> before = Access::streamMap(b);
        b.toggleLsl();
        ASSERT_TRUE(b.getLslEnabled());
        const int channels = factory->opened[0].channelCount;

        const Vantrel::StreamID added(
            Vantrel::StreamIDBase::MakeValue(Vantrel::StreamIDBase::kAout, 0, 7), 8, 1000.0);
        b.onAddChannel(added);
        factory->log->keepPushes = true;
        {
            std::lock_guard lock(factory->log->mutex);
            factory->log->pushes.clear();
        }
        // The device's own blocks and one carrying the new stream.
        Vantrel::SampleBlock block;
        for (const auto& s : before)
            block.entries.push_back({s.Value(), {1.0}});
        block.entries.push_back({added.Value(), {9.0}});
        callFromLibraryThread([&] { Q_EMIT Access::handler(b).dataReadySig(block); });
        std::lock_guard lock(factory->log->mutex);
        ASSERT_FALSE(factory->log->pushes.empty());
        for (const auto& push : factory->log->pushes) {
            // A sample must keep the width the outlet was opened with, even though the backend now
            // knows one stream more.
            EXPECT_EQ(static_cast<int>(push.values.size()), channels);
            for (float v : push.values)
                EXPECT_NE(v, 9.0f);
        }
    });
}

// Three ways for enabling to fail: no session, no library, and a stream name liblsl refuses. Each
// must leave getLslEnabled false, emit no lslEnabledChanged and log its own message. A skip
// returns from the whole test, so it also drops the cases after it.
TEST(LslSwitching, FailuresLeaveStreamingOffWithoutSignal)
{
    // Without a session.
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json");
        SystemBackend& b = SystemBackend::instance();
        Access::setLslOutletFactory(b, std::make_shared<FakeOutletFactory>());
        QSignalSpy changed(&b, &SystemBackend::lslEnabledChanged);
        b.toggleLsl();
        EXPECT_FALSE(b.getLslEnabled());
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(eventLogMessages(b), QStringList{"Unable to enable LSL without a connected system"});
    });

    // No liblsl anywhere: the default loader with a missing file named.
    if (void* resident = dlopen("liblsl.so.2", RTLD_NOW | RTLD_NOLOAD)) {
        // RTLD_NOLOAD loads nothing, but a handle it returns still counts as a reference and has
        // to be given back.
        dlclose(resident);
        GTEST_SKIP() << "liblsl is already loaded in this process";
    }
    // The message must name the path that was tried, and the version text must read "not found"
    // instead of staying empty.
    BACKEND_ISOLATED({
        setenv("VANTREL_LIBLSL", "/nonexistent/liblsl.so.2", 1);
        Scenario scenario("two_systems.json");
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);
        QSignalSpy changed(&b, &SystemBackend::lslEnabledChanged);
        b.toggleLsl();
        EXPECT_FALSE(b.getLslEnabled());
        EXPECT_EQ(changed.count(), 0);
        const QStringList events = eventLogMessages(b);
        ASSERT_FALSE(events.isEmpty());
        EXPECT_TRUE(events.last().startsWith(QStringLiteral("LSL library not available: "))) << events.last().toStdString();
        EXPECT_TRUE(events.last().contains(QStringLiteral("/nonexistent/liblsl.so.2")));
        EXPECT_EQ(liblslVersionText(), QStringLiteral("not found"));
    });

    // An empty system name, which liblsl refuses.
    const std::string real = lsl_test::realLiblslPath();
    // The real library is needed here because the refusal has to come from liblsl itself. The
    // cases above have already run by this point.
    if (real.empty())
        GTEST_SKIP() << "no liblsl in the project's virtual environment";
    // The name is emptied after connecting, so the session is there and only the stream's name is
    // wrong. Naming the system and toggling again succeeds, which shows that a failed start does
    // not block the next one. A disconnect leaves streaming on, and the toggle after it must still
    // switch off although switching on would need a session.
    BACKEND_ISOLATED({
        setenv("VANTREL_LIBLSL", real.c_str(), 1);
        Scenario scenario("two_systems.json");
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);
        b.setSystemName(QString());
        QSignalSpy changed(&b, &SystemBackend::lslEnabledChanged);
        b.toggleLsl();
        EXPECT_FALSE(b.getLslEnabled());
        EXPECT_EQ(changed.count(), 0);
        const QStringList events = eventLogMessages(b);
        EXPECT_TRUE(events.last().startsWith(QStringLiteral("Failed to start LSL stream: "))) << events.last().toStdString();

        // Switching off always works, also after a disconnect.
        b.setSystemName(QStringLiteral("Named"));
        b.toggleLsl();
        ASSERT_TRUE(b.getLslEnabled());
        b.disconnectFromChassis();
        EXPECT_TRUE(b.getLslEnabled());
        b.toggleLsl();
        EXPECT_FALSE(b.getLslEnabled());
        EXPECT_EQ(eventLogMessages(b).last(), QStringLiteral("LSL Disabled"));
    });
}

} // namespace
