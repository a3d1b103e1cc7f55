// Switching LSL on and off many times while the simulation delivers blocks at a
// high rate: the relay must never let a push use a streamer being deleted. Built
// into the ThreadSanitizer and the AddressSanitizer test binaries, with the fake
// outlet (liblsl's own threads are not instrumented).

#include "BackendTestSupport.h"
#include "backend/streaming/FakeLslOutlet.h"

#include <chrono>
#include <thread>

namespace {

using namespace backend_test;

TEST(LslToggleStress, ThousandSwitchesWhileBlocksFlow)
{
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json", [](nlohmann::json& c) {
            c["systems"][0]["sample_rate"] = 5000;
            c["systems"][0]["block_ms"] = 1;
        });
        SystemBackend& b = SystemBackend::instance();
        auto factory = std::make_shared<lsl_test::FakeOutletFactory>();
        factory->log->keepPushes = false;
        Access::setLslOutletFactory(b, factory);
        connectSimTwo(b);
        ASSERT_TRUE(waitFor([&] { return Access::streamMap(b).size() > 1; }));

        for (int i = 0; i < 1000; ++i) {
            b.toggleLsl();
            if (i % 50 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // An even number of switches from off: off again.
        EXPECT_FALSE(b.getLslEnabled());
        EXPECT_EQ(factory->log->openOutlets.load(), 0);
        EXPECT_GT(factory->log->pushCount.load(), 0);
        b.toggleLsl();
        b.disconnectSystem();
        QTest::qWait(200);
        b.shutdown();
        // Destruction at exit releases the streamer that is still on.
    });
}

} // namespace
