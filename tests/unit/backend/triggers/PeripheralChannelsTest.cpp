// The peripheral ports of a connected system as PeripheralChannels keeps them:
// the ports that stream follow the device's announcements, the chassis view's
// reload lights them again in a fixed order, and a session's end leaves no port
// streaming and no task filter holding.
#include "backend/BackendTestSupport.h"

#include <set>
#include <tuple>
#include <vector>

namespace {

using namespace backend_test;
using Port = PeripheralChannels::Port;
using Blink = std::tuple<std::string, int, int, QString>;

void recordBlinks(SystemBackend& b, std::vector<Blink>& blinks)
{
    QObject::connect(&b, &SystemBackend::performBlinkAnalog,
        [&](int c, int s, QString color, BlinkStatus) { blinks.emplace_back("analog", c, s, color); });
    QObject::connect(&b, &SystemBackend::performBlinkDigital,
        [&](int c, int s, QString color, BlinkStatus) { blinks.emplace_back("digital", c, s, color); });
    QObject::connect(&b, &SystemBackend::performBlinkHPI,
        [&](int c, int s, QString color, BlinkStatus) { blinks.emplace_back("hpi", c, s, color); });
}

TEST(PeripheralChannels, PortsFollowTheAnnouncementsUntilTheSessionEnds)
{
    BACKEND_ISOLATED({
        LogCapture log("GUIBackend");
        Scenario scenario("two_systems.json");
        SystemBackend& b = SystemBackend::instance();
        std::vector<Blink> blinks;
        recordBlinks(b, blinks);
        connectSimTwo(b);
        // SimTwo streams AI1, AI2 and DI1 from the start.
        ASSERT_TRUE(waitFor([&] {
            return hasLine(log, "Enable ain chan: 1") && hasLine(log, "Enable ain chan: 2")
                && hasLine(log, "Enable din chan: 1");
        }));
        PeripheralChannels& ports = Access::peripherals(b);
        EXPECT_EQ(ports.active(Port::AnalogInput), (std::set<int>{1, 2}));
        EXPECT_EQ(ports.active(Port::DigitalInput), (std::set<int>{1}));
        EXPECT_TRUE(ports.active(Port::AnalogOutput).empty());
        EXPECT_TRUE(ports.active(Port::HpiCoil).empty());

        // A port switched off by the operator is off once the device says so.
        b.toggleAnalogInput(0, 9);
        ASSERT_TRUE(waitFor([&] { return hasLine(log, "Disable ain chan: 2"); }));
        EXPECT_EQ(ports.active(Port::AnalogInput), (std::set<int>{1}));
        ASSERT_FALSE(blinks.empty());
        EXPECT_EQ(blinks.back(), Blink("analog", 0, 9, "disabled"));

        // The reload lights what streams, analog before digital.
        blinks.clear();
        b.loadChassisState(QStringLiteral("test"));
        EXPECT_EQ(blinks, (std::vector<Blink>{{"analog", 0, 8, "blue"}, {"digital", 0, 3, "blue"}}));

        b.applyTaskChannelFilter({QStringLiteral("AI1")}, true);
        EXPECT_TRUE(Access::taskChannelFilter(b).active());

        b.disconnectFromChassis();
        for (Port port : {Port::AnalogInput, Port::AnalogOutput, Port::DigitalInput, Port::HpiCoil})
            EXPECT_TRUE(ports.active(port).empty());
        EXPECT_FALSE(Access::taskChannelFilter(b).active());
    });
}

} // namespace
