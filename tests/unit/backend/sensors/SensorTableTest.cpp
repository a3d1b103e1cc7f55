// The sensor table's selection rules and what publishing the selection tells.

#include "backend/sensors/SensorTable.h"
#include "models/Sensor3DModel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Sensors 1, 2, 5 known (statuses 1, 6, 5); 2 is disabled.
struct TableFixture : ::testing::Test {
    // Must be declared before the table, which is constructed with it.
    Sensor3DModel view;
    sensors::SensorTable table{view};

    void SetUp() override
    {
        sensors::SensorEntries entries;
        // The first element spells out std::pair and so fixes the element type; the other two can
        // then be plain braces.
        for (auto [number, status] : {std::pair{1u, 1}, {2u, 6}, {5u, 5}}) {
            Vantrel::SensorConfigEntry entry;
            entry.statusCode = status;
            entries[number] = entry;
        }
        table.replaceEntries(std::move(entries));
        table.markDisabled(2, true);
    }
};

TEST_F(TableFixture, SelectTakesOnlyKnownSensorsAndDisabledOnesWhenAsked)
{
    struct Case {
        int sensor;
        bool includeDisabled;
        bool selected;
    };
    // Sensor 2 shows both sides of the flag: refused without it, taken with it. 3 and -1 are
    // unknown and stay out even with the flag set, so the flag lifts the disabled rule only.
    const Case cases[] = {{1, false, true}, {2, false, false}, {2, true, true}, {3, true, false}, {-1, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensor);
        // Without this, sensor 2 or 1 from an earlier case would still be selected and spoil the
        // size check.
        table.clearSelection();
        table.select(c.sensor, c.includeDisabled);
        EXPECT_EQ(table.isSelected(c.sensor), c.selected);
        EXPECT_EQ(table.selected().size(), c.selected ? 1u : 0u);
    }
}

TEST_F(TableFixture, DisabledMarkReportsOnlyAChange)
{
    // SetUp has already marked sensor 2, so marking it again is no change and returns false.
    EXPECT_FALSE(table.markDisabled(2, true));
    EXPECT_TRUE(table.markDisabled(2, false));
    EXPECT_FALSE(table.isDisabled(2));
    EXPECT_TRUE(table.markDisabled(7, true)); // a mark may precede the sensor's report
    EXPECT_TRUE(table.isDisabled(7));
}

TEST_F(TableFixture, PublishingTellsEveryKnownSensorInOrderThenTheChange)
{
    std::vector<std::string> told;
    QObject::connect(&table, &sensors::SensorTable::sensorSelected, [&](int n, bool on) {
        told.push_back(std::to_string(n) + (on ? "+" : "-"));
    });
    QObject::connect(&table, &sensors::SensorTable::selectionsChanged, [&] { told.push_back("changed"); });
    table.replaceSelection({5, 9}); // 9 is not in the table: nothing shows it
    table.publishSelection();
    // Known sensors 1, 2 and 5 are told in ascending order, the unselected ones with "-". The
    // change comes last, when each sensor has been told.
    EXPECT_EQ(told, (std::vector<std::string>{"1-", "2-", "5+", "changed"}));
    // The texts come from the selection itself, so 9 appears here although no sensorSelected was
    // sent for it.
    EXPECT_EQ(table.selectionTexts(), (QStringList{"5", "9"}));
}

TEST_F(TableFixture, ErrorDeselectionKeepsTheOthersAndPublishes)
{
    table.replaceSelection({1, 2, 5, 9});
    int changes = 0;
    QObject::connect(&table, &sensors::SensorTable::selectionsChanged, [&] { ++changes; });
    table.deselectErrorSensors();
    // Only sensor 2 has status 6. Sensor 9 has no entry, hence no error status, and stays
    // selected.
    EXPECT_EQ(table.selected(), (std::set<int>{1, 5, 9}));
    EXPECT_EQ(changes, 1);
}

TEST_F(TableFixture, DeselectIfVisitsTheSelectionAscending)
{
    table.replaceSelection({5, 1, 9});
    std::vector<int> visited;
    // Returning true deselects the sensor. The predicate is called for 1, 5 and 9 in that order,
    // whatever order the selection was given in, and only 5 is kept.
    table.deselectIf([&](int n) {
        visited.push_back(n);
        return n != 5;
    });
    EXPECT_EQ(visited, (std::vector<int>{1, 5, 9}));
    EXPECT_EQ(table.selected(), (std::set<int>{5}));
}

TEST_F(TableFixture, ForgettingTheReportKeepsSelectionAndMarksClearingDropsAll)
{
    table.replaceSelection({1, 5});
    // Drops the entries only, so entry(1) becomes null while the selection and the mark on sensor
    // 2 outlive them; clear() below removes those as well.
    table.forgetEntries();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.entry(1), nullptr);
    EXPECT_EQ(table.selected(), (std::set<int>{1, 5}));
    EXPECT_TRUE(table.isDisabled(2));

    table.clear();
    EXPECT_TRUE(table.selected().empty());
    EXPECT_FALSE(table.isDisabled(2));
}

TEST_F(TableFixture, SelectAllSkipsDisabledSensors)
{
    table.replaceSelection({9});
    table.selectAll();
    // The earlier selection is replaced and not added to: 9 is gone, and 2 is left out as
    // disabled.
    EXPECT_EQ(table.selected(), (std::set<int>{1, 5}));
    table.selectAllError(); // sensor 2 has the error status but is disabled
    EXPECT_TRUE(table.selected().empty());
}

} // namespace
