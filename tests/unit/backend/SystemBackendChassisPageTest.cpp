// What the chassis page asks of the backend beyond the sensor side: the number of
// a digital output port, and a second connect attempt while the first one never
// completed.

#include "BackendTestSupport.h"

#include <QSignalSpy>

#include <algorithm>
#include <atomic>

namespace {

using namespace backend_test;

// Slot indices of the embedded default system's digital cards (DI then DO).
int slotOfCard(SystemBackend& b, int chassisRow, const QString& type)
{
    auto* model = b.getSystemModel();
    const QHash<int, QByteArray> roles = model->roleNames();
    const int slotListRole = roles.key("slotList");
    const QStringList slots = model->data(model->index(chassisRow, 0), slotListRole).toStringList();
    return static_cast<int>(slots.indexOf(type));
}

TEST(SystemBackendChassisPage, DigitalOutputNumbersComeFromTheOutputNumbering)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        unsetenv("VANTREL_SIM_CONFIG"); // the embedded default system
        SystemBackend& b = SystemBackend::instance();
        EXPECT_EQ(b.digitalOutIndicatorToNum(0, 0), -1); // no system yet

        b.init();
        b.startDiscovery();
        auto* discovered = b.getDiscoveredChassisModel();
        ASSERT_GE(discovered->rowCount(), 1);
        const QHash<int, QByteArray> roles = discovered->roleNames();
        const QString name = discovered->data(discovered->index(0, 0), roles.key("devicename")).toString();
        const QString ip = discovered->data(discovered->index(0, 0), roles.key("deviceip")).toString();
        ASSERT_TRUE(b.performConnect(name, ip));
        ASSERT_TRUE(waitFor([&] { return b.getGuiMode() == GuiModeClass::GUI_MODE_CONNECTED; }));

        const int doSlot = slotOfCard(b, 0, QStringLiteral("DigitalOutput"));
        const int diSlot = slotOfCard(b, 0, QStringLiteral("DigitalInput"));
        ASSERT_GE(doSlot, 0);
        ASSERT_GE(diSlot, 0);
        const struct {
            int socket;
            int expected;
        } cases[] = {
            {doSlot, 1},  // the one output card of chassis 0
            {diSlot, -1}, // an input socket has no output number
            {0, -1},      // a sensor card's slot
        };
        for (const auto& c : cases)
            EXPECT_EQ(b.digitalOutIndicatorToNum(0, c.socket), c.expected) << "socket " << c.socket;
        // The input numbering still answers for the input card only.
        EXPECT_EQ(b.digitalInIndicatorToNum(0, diSlot), 1);
        EXPECT_EQ(b.digitalInIndicatorToNum(0, doSlot), -1);
    });
}

// An attempt on a system that never reports its configuration is ended on the
// device before the next system is asked for, and nothing of it comes back.
TEST(SystemBackendChassisPage, NewAttemptEndsTheUnfinishedOne)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario("two_systems.json", [](nlohmann::json& config) {
            nlohmann::json silent = config["systems"][1];
            silent["name"] = "Silent";
            silent["address"] = "127.0.0.4";
            silent["status"] = 0;
            silent["report_config"] = false;
            config["systems"].push_back(silent);
        });
        SystemBackend& b = SystemBackend::instance();
        b.init();
        b.startDiscovery();
        ASSERT_TRUE(b.performConnect(QStringLiteral("Silent"), QStringLiteral("127.0.0.4")));
        QTest::qWait(200);
        ASSERT_NE(b.getGuiMode(), GuiModeClass::GUI_MODE_CONNECTED);
        const auto firstSession = Access::system(b);

        std::atomic<int> lateConfigs{0};
        QObject::connect(&Access::handler(b), &QtCallbackHandler::haveChassisConfigSig, &b,
                         [&] {
                             if (Access::system(b) == firstSession)
                                 ++lateConfigs;
                         },
                         Qt::DirectConnection);

        ASSERT_TRUE(b.performConnect(QStringLiteral("SimTwo"), QStringLiteral("127.0.0.2")));
        ASSERT_TRUE(waitFor([&] { return b.getGuiMode() == GuiModeClass::GUI_MODE_CONNECTED; }));

        const auto ops = scenario.requests();
        const auto firstDisconnect = std::find(ops.begin(), ops.end(), "Disconnect");
        ASSERT_NE(firstDisconnect, ops.end());
        const auto getSystems = std::count(ops.begin(), ops.end(), "GetSystem");
        ASSERT_EQ(getSystems, 2);
        // The second GetSystem follows the Disconnect.
        auto secondGet = std::find(ops.begin(), ops.end(), "GetSystem");
        secondGet = std::find(secondGet + 1, ops.end(), "GetSystem");
        EXPECT_LT(firstDisconnect - ops.begin(), secondGet - ops.begin());
        EXPECT_EQ(scenario.requestCount("Disconnect"), 1);
        QTest::qWait(200);
        EXPECT_EQ(lateConfigs, 0);
        EXPECT_EQ(b.getSystemModel()->rowCount(), 2);
    });
}

} // namespace
