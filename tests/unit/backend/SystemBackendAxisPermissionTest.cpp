// The multi-axis permission reshapes the axis-mode list: views holding the list
// and the index must hear of both whenever the permission changes.

#include "BackendTestSupport.h"

#include <QObject>

#include <string>
#include <vector>

namespace {

TEST(SystemBackendAxisPermission, ChangeAnnouncesPermissionThenListThenIndex)
{
    BACKEND_ISOLATED({
        SystemBackend& b = SystemBackend::instance();
        std::vector<std::string> order;
        QObject::connect(&b, &SystemBackend::allowTriAxisChanged, [&] { order.push_back("allow"); });
        QObject::connect(&b, &SystemBackend::sensorModeListChanged, [&] { order.push_back("list"); });
        QObject::connect(&b, &SystemBackend::sensorModeIndexChanged, [&] { order.push_back("index"); });

        const bool initial = b.getAllowTriAxis();
        struct Step {
            bool allow;
            std::vector<std::string> expected;
            int listLength;
        };
        const Step steps[] = {
            {initial, {}, initial ? 3 : 1},
            {!initial, {"allow", "list", "index"}, initial ? 1 : 3},
            {!initial, {}, initial ? 1 : 3},
            {initial, {"allow", "list", "index"}, initial ? 3 : 1},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.allow);
            order.clear();
            b.setAllowTriAxis(step.allow);
            EXPECT_EQ(order, step.expected);
            EXPECT_EQ(b.sensorModeList().size(), step.listLength);
        }
        // No mode reported: "no mode" is -1 with the full list, 0 with "Rad" alone.
        b.setAllowTriAxis(true);
        EXPECT_EQ(b.sensorModeIndex(), -1);
        b.setAllowTriAxis(false);
        EXPECT_EQ(b.sensorModeIndex(), 0);
    });
}

} // namespace
