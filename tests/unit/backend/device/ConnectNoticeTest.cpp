// The connect page's line: a chassis lost under a session is named with what to
// do until it is listed again or connected to; a search that found nothing says
// so; an ordinary list says nothing.

#include "backend/device/ConnectNotice.h"

#include "backend/BackendTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace backend_test;

const QString kLost = QStringLiteral(
    "Lost connection to \u201CSimTwo\u201D. Check it is powered and on the network, then press Refresh.");
const QString kCut = QStringLiteral("/data/rec/run_raw.fif");
const QString kCutLine
    = QStringLiteral("The recording ended early; what was written is in \u201C/data/rec/run_raw.fif\u201D.");
const QString kNoneFound = QStringLiteral(
    "No chassis found. Check the chassis is powered and on the network, then press Refresh.");

TEST(ConnectNotice, NamesTheLostChassisUntilItIsListedAndAnEmptySearch)
{
    struct Case {
        const char* name;
        QString lost;
        QString cut;
        QStringList found;
        bool searched;
        QString expected;
    };
    const Case cases[] = {
        {"before any search", {}, {}, {}, false, {}},
        {"nothing found", {}, {}, {}, true, kNoneFound},
        {"found", {}, {}, {"SimTwo"}, true, {}},
        {"lost, nothing listed", "SimTwo", {}, {}, true, kLost},
        {"lost, others listed", "SimTwo", {}, {"SimWarn"}, true, kLost},
        {"lost, listed again", "SimTwo", {}, {"SimWarn", "SimTwo"}, true, {}},
        // The recorder closed with the session: where its data went stays told
        // until the next connect, even once the chassis is listed again.
        {"lost while recording", "SimTwo", kCut, {}, true, kLost + "\n" + kCutLine},
        {"lost while recording, listed again", "SimTwo", kCut, {"SimTwo"}, true, kCutLine},
        // A name from the network cannot break the line or turn it around.
        {"a name with a line break and an override", "Sim\nTwo\u202E", {}, {"SimWarn"}, true,
         "Lost connection to \u201CSim\\nTwo\\u202E\u201D. Check it is powered and on the network, then press "
         "Refresh."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(connectPageNotice(c.lost, c.cut, c.found, c.searched), c.expected) << c.name;
}

TEST(ConnectNotice, ALostChassisIsToldOnTheConnectPageUntilTheNextConnect)
{
    BACKEND_ISOLATED({
        // Down for long after the loss: the search that follows it cannot list it.
        Scenario scenario("two_systems.json", [](nlohmann::json& config) {
            config["systems"][0]["events"] = {{{"kind", "chassis_lost"}, {"at_s", 20.0}, {"down_s", 100000.0}}};
        });
        SystemBackend& b = SystemBackend::instance();
        QSignalSpy changed(&b, &SystemBackend::connectNoticeChanged);
        connectSimTwo(b);
        EXPECT_EQ(b.getConnectNotice(), QString());
        // The loss is logged, then the session is closed and the page told.
        ASSERT_TRUE(waitFor([&] {
            return eventLogMessages(b).contains(QStringLiteral("Unexpected disconnect"))
                && b.getGuiMode() == GuiModeClass::GUI_MODE_DISCONNECTED && b.getConnectNotice() == kLost;
        })) << b.getConnectNotice().toStdString();
        EXPECT_EQ(changed.count(), 1);

        // A refresh that still lacks it keeps the line; a connect ends it.
        b.refreshChassisList();
        EXPECT_EQ(b.getConnectNotice(), kLost);
        EXPECT_EQ(changed.count(), 1);
        ASSERT_TRUE(b.performConnect(QStringLiteral("SimWarn"), QStringLiteral("127.0.0.3")));
        EXPECT_EQ(b.getConnectNotice(), QString());
        EXPECT_EQ(changed.count(), 2);
    });
}

TEST(ConnectNotice, TheOperatorsOwnDisconnectIsNoLoss)
{
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json");
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);
        b.disconnectFromChassis();
        EXPECT_EQ(b.getGuiMode(), GuiModeClass::GUI_MODE_DISCONNECTED);
        EXPECT_EQ(b.getConnectNotice(), QString());
    });
}

} // namespace
