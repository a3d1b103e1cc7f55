// The 2D helmet layout: rows from the geometry's 2D places, serial matching
// with its change, move and no-longer-detected reports, stale marks, region
// highlights and the look-ups the session uses.
#include "models/TwoDViewModel.h"

#include "HelmetGeometryFixture.h"
#include "ModelTestSupport.h"
#include "data/LogCapture.h"

#include <vantrel/SensorRecords.h>

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

using helmetfixture::location;
using Table = TwoDViewModel::LocationTable;

// Makes one table value; the location name is its key in the table. An empty serial stands for a
// sensor that reported none.
Vantrel::LocationInfo at(int sensor, std::string serial)
{
    return Vantrel::LocationInfo{sensor, std::move(serial)};
}

// Rows 0, 1 and 2 are L1, L2 and L3. The last argument of a location is an index into the region
// names: L1 and L2 lie in region 0, "Front", and L3 in region 1, "Back". "Front" is listed a
// second time at index 2, which holds no location, so a look-up by name still has to reach region
// 0.
class TwoDViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Attached before the geometry is set, so the tester also watches the model being filled.
        tester = modeltest::attachTester(&model);
        model.setGeometry(helmetfixture::geometry("T2D", {"Front", "Back", "Front"},
            {location("L1", 10, 10, 0), location("L2", 20, 20, 0), location("L3", 30, 30, 1)}));
    }
    QString serialAt(int row) const { return model.data(model.index(row, 0), TwoDViewModel::SerialNumberRole).toString(); }
    int sensorAt(int row) const { return model.data(model.index(row, 0), TwoDViewModel::SensorNumberRole).toInt(); }
    bool staleAt(int row) const { return model.data(model.index(row, 0), TwoDViewModel::WasLocalizedRole).toBool(); }

    TwoDViewModel model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    LogCapture log;
};

TEST(TwoDViewModelGeometry, KeepsOnlyLocationsWithPositive2DPlace)
{
    TwoDViewModel model;
    auto tester = modeltest::attachTester(&model);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Both coordinates have to be above zero. A passes, B fails with x = 0 and C with y = -1,
    // which leaves one row.
    model.setGeometry(helmetfixture::geometry("T2DPlaces", {"All"},
        {location("A", 50, 20), location("B", 0, 40), location("C", 30, -1)}));
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, 0), TwoDViewModel::LocationNameRole).toString(), "A");
    // -1 is the sensor number of a row that holds no sensor.
    EXPECT_EQ(model.data(model.index(0, 0), TwoDViewModel::SensorNumberRole).toInt(), -1);
    EXPECT_EQ(model.getOffsetForLocation("A"), QPointF(50, 20));
    // (-1, -1) is the answer for a location that got no row.
    EXPECT_EQ(model.getOffsetForLocation("B"), QPointF(-1, -1));
    EXPECT_EQ(model.getOffsetForLocation("C"), QPointF(-1, -1));
    // 263 follows 262, the role number the highlight test sees; a role the model does not know
    // gives an invalid value.
    EXPECT_FALSE(model.data(model.index(0, 0), 263).isValid());
}

TEST(TwoDViewModelGeometry, NullGeometryGivesEmptyModel)
{
    TwoDViewModel model;
    auto tester = modeltest::attachTester(&model);
    model.setGeometry(helmetfixture::geometry("T2DNull", {}, {location("A", 5, 5)}));
    ASSERT_EQ(model.rowCount(), 1);
    model.setGeometry(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    model.setSensorHighlighted("anything", true); // the region map went with it
}

TEST_F(TwoDViewModelTest, FirstAssignmentLogsOnlyTheDebugLine)
{
    QSignalSpy changed(&model, &TwoDViewModel::serialAtPositionChanged);
    QSignalSpy moved(&model, &TwoDViewModel::sensorMoved);
    modeltest::DataChangedLog rowsChanged(&model);
    model.updateSerials({{"L1", at(1, "A")}}, true);
    // Filling an empty row is neither a change nor a move, so both signals stay silent and the log
    // gets a single line.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Sensor serial A at location L1"});
    EXPECT_EQ(sensorAt(0), 1);
    EXPECT_EQ(serialAt(0), "A");
    // The second argument of updateSerials ends up as the row's stale mark: true here, while the
    // tests that pass false start with unmarked rows.
    EXPECT_TRUE(staleAt(0));
    ASSERT_EQ(rowsChanged.changes.size(), 1u);
    // One notification for the row carries all three changed roles together.
    EXPECT_EQ(rowsChanged.changes[0], (modeltest::DataChangedLog::Change{0, {259, 260, 261}}));
}

TEST_F(TwoDViewModelTest, SerialChangedAtLocationWithoutMove)
{
    model.updateSerials({{"L1", at(1, "A")}}, true);
    // The spies are created after the first table, so they count what the second one causes.
    QSignalSpy changed(&model, &TwoDViewModel::serialAtPositionChanged);
    QSignalSpy moved(&model, &TwoDViewModel::sensorMoved);
    log.clear();
    model.updateSerials({{"L1", at(2, "B")}, {"L2", at(1, "A")}}, false);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0), (QVariantList{"L1", "A", "B"}));
    // A did turn up at L2, but its old place L1 has a new serial. That is reported as a change at
    // L1, and a move report for A is not added to it.
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(log.count("Sensor serial at L1 changed from A to B"), 1);
    EXPECT_EQ(serialAt(0), "B");
    EXPECT_EQ(serialAt(1), "A");
}

TEST_F(TwoDViewModelTest, SerialMovedToAnotherLocationEmptiesTheOldRow)
{
    model.updateSerials({{"L1", at(1, "A")}}, true);
    QSignalSpy moved(&model, &TwoDViewModel::sensorMoved);
    log.clear();
    // L1 is not in the new table and A is found at L2, so this counts as a move. The old row is
    // emptied completely: number -1, no serial, no stale mark. Otherwise sensor 1 would stand in
    // two rows.
    model.updateSerials({{"L2", at(1, "A")}}, false);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0), (QVariantList{"A", "L1", "L2"}));
    EXPECT_EQ(log.count("Sensor serial A moved from L1 to L2"), 1);
    EXPECT_EQ(sensorAt(0), -1);
    EXPECT_EQ(serialAt(0), "");
    EXPECT_FALSE(staleAt(0));
    EXPECT_EQ(sensorAt(1), 1);
    EXPECT_EQ(model.placedSensorNumbers(), std::set<int>{1});
}

TEST_F(TwoDViewModelTest, SensorAbsentFromNewTableIsWarnedAndKept)
{
    model.updateSerials({{"L1", at(1, "A")}}, true);
    log.clear();
    // A is nowhere in the new table, so there is no new place to move it to. Its row keeps sensor
    // and serial, and the loss is logged as a warning.
    model.updateSerials({{"L2", at(2, "B")}}, false);
    const auto lines = log.lines();
    ASSERT_EQ(log.count("Sensor serial A previously in L1 no longer detected"), 1);
    // The count above compares the text alone; the level has to be read from the captured lines.
    for (const auto& line : lines) {
        if (line.text.find("no longer") != std::string::npos)
            EXPECT_EQ(line.level, spdlog::level::warn);
    }
    EXPECT_EQ(sensorAt(0), 1);
    EXPECT_EQ(serialAt(0), "A");
}

// Sensors without a serial: every row would otherwise share the empty serial and
// be reported as moved and emptied.
TEST_F(TwoDViewModelTest, EmptySerialsTakeNoPartInMatching)
{
    QSignalSpy changed(&model, &TwoDViewModel::serialAtPositionChanged);
    QSignalSpy moved(&model, &TwoDViewModel::sensorMoved);
    model.updateSerials({{"L1", at(1, "")}, {"L2", at(2, "")}, {"L3", at(3, "")}}, false);
    EXPECT_EQ(sensorAt(0), 1);
    EXPECT_EQ(sensorAt(1), 2);
    EXPECT_EQ(sensorAt(2), 3);
    // The serial goes from empty to A and then back to empty. Neither step may report a change,
    // and A disappearing in the second step may not be logged as no longer detected. L2 and L3,
    // absent from both tables, keep their sensors.
    model.updateSerials({{"L1", at(1, "A")}}, false);
    model.updateSerials({{"L1", at(1, "")}}, false);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(log.countContaining("no longer detected"), 0);
    EXPECT_EQ(model.placedSensorNumbers(), (std::set<int>{1, 2, 3}));
}

TEST_F(TwoDViewModelTest, StaleMarksNotifyOnlyOnChange)
{
    model.updateSerials({{"L1", at(1, "A")}, {"L3", at(3, "C")}}, false);
    modeltest::DataChangedLog rowsChanged(&model);
    model.markWasLocalized(1);
    // Sensor 1 is marked already and sensor 42 has no row, so of the three calls the first alone
    // notifies.
    model.markWasLocalized(1);
    model.markWasLocalized(42);
    ASSERT_EQ(rowsChanged.changes.size(), 1u);
    EXPECT_EQ(rowsChanged.changes[0], (modeltest::DataChangedLog::Change{0, {260}}));
    rowsChanged.changes.clear();
    model.markAllWasLocalized();
    ASSERT_EQ(rowsChanged.changes.size(), 1u); // L1 already stale, L2 holds nothing
    EXPECT_EQ(rowsChanged.changes[0].row, 2);
}

TEST_F(TwoDViewModelTest, HighlightNotifiesEveryRowOfTheRegion)
{
    modeltest::DataChangedLog rowsChanged(&model);
    model.setSensorHighlighted("Nowhere", true);
    EXPECT_TRUE(rowsChanged.changes.empty());
    model.setSensorHighlighted("Front", true);
    model.setSensorHighlighted("Front", true);
    // Two rows for each of two calls. Unlike the stale marks, setting the same highlight again
    // notifies again.
    ASSERT_EQ(rowsChanged.changes.size(), 4u);
    EXPECT_EQ(rowsChanged.changes[0], (modeltest::DataChangedLog::Change{0, {262}}));
    EXPECT_EQ(rowsChanged.changes[1].row, 1);
    EXPECT_TRUE(model.data(model.index(1, 0), TwoDViewModel::IsHighlightedRole).toBool());
    EXPECT_FALSE(model.data(model.index(2, 0), TwoDViewModel::IsHighlightedRole).toBool());
}

TEST_F(TwoDViewModelTest, LookupsOfPlacedSensors)
{
    // "Unknown" is no location of the geometry, so sensor 9 gets no row and is not among the
    // placed sensors.
    model.updateSerials({{"L1", at(1, "A")}, {"L3", at(3, "C")}, {"Unknown", at(9, "Z")}}, false);
    EXPECT_EQ(model.placedSensorNumbers(), (std::set<int>{1, 3}));
    // L2 holds no sensor and adds nothing; in particular, its -1 does not get into the set.
    EXPECT_EQ(model.sensorsInLocations({"L1", "L2"}), std::set<int>{1});
    EXPECT_TRUE(model.sensorsInLocations({}).empty());
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.placedSensorNumbers().empty());
}

} // namespace
