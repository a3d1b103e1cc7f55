/*
 * Checks the sensor table: one row per sensor in the order of sensor numbers, with texts that fall
 * back to "--" where there is no value. Rows are filled in two ways, from device records through
 * updateSensorStatus() and from analysis records through setSensorInfo(); positions and bad marks
 * can also arrive on their own. Tests read cells by role and compare the recorded notifications,
 * so a needless signal fails just as a missing one does. A change log is created or cleared after
 * the setup, which keeps the setup's own notifications out of the comparison.
 */
#include "models/SensorInfoModel.h"
#include "backend/sensors/SensorIdentifiers.h"

#include "ModelTestSupport.h"

#include "vantrel/SensorRecords.h"
#include "vantrel/fiff/FiffReader.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <map>
#include <string>
#include <vector>

using Change = modeltest::DataChangedLog::Change;

namespace {

// The other members keep the defaults of the record type; tests set the ones they are about.
Vantrel::SensorConfigEntry record(uint32_t id = 1)
{
    Vantrel::SensorConfigEntry entry;
    entry.sensorId = id;
    return entry;
}

class SensorInfoModelTest : public ::testing::Test {
protected:
    QVariant cell(int row, int role) const { return model.data(model.index(row, 0), role); }
    QString text(int row, int role) const { return cell(row, role).toString(); }
    // Reads the numbers in row order, so comparing the result checks the sorting as well as the
    // contents.
    std::vector<int> sensorNumbers() const
    {
        std::vector<int> numbers;
        for (int row = 0; row < model.rowCount(); ++row)
            numbers.push_back(cell(row, SensorInfoModel::SensorNumRole).toInt());
        return numbers;
    }

    SensorInfoModel model;
    // Declared after the model and therefore destroyed before it, so the tester does not outlive
    // the model it watches.
    std::unique_ptr<QAbstractItemModelTester> tester = modeltest::attachTester(&model);
};

TEST_F(SensorInfoModelTest, RoleNames)
{
    // The numbers are fixed as well as the names: they count up from Qt::UserRole, which is 256,
    // and the tests below use them as literals.
    const QHash<int, QByteArray> expected{{256, "sensorNum"}, {257, "sensorSerial"}, {258, "sensorPosition"},
        {259, "sensorMarkedAsBad"}, {260, "sensorDisabled"}, {261, "bxCompField"}, {262, "byCompField"},
        {263, "bzCompField"}, {264, "errorCode"}};
    EXPECT_EQ(model.roleNames(), expected);
}

TEST_F(SensorInfoModelTest, SerialIsTheTextTheDeviceIsSent)
{
    // One table through the command path's text and the model's row: an
    // identifier without a six-digit text shows no serial ("--"), as none is sent.
    const std::pair<quint32, std::optional<std::string>> cases[] = {
        {0, "000000"}, {35, "00000Z"}, {36, "000010"}, {sensors::kSensorIdLimit - 1, "ZZZZZZ"},
        {sensors::kSensorIdLimit, std::nullopt}, {4294967295u, std::nullopt},
    };
    // Every case needs a sensor of its own, because an update does not change the serial of an
    // existing row. Numbers start at 1, so the row is one less.
    int sensorNum = 1;
    for (const auto& [id, expected] : cases) {
        // Six digits in base 36: 35 is Z, and 36 carries into the next place as 10. An identifier
        // at or above the limit would need a seventh digit.
        EXPECT_EQ(sensors::sensorIdText(id), expected) << id;
        model.updateSensorStatus(sensorNum, record(id));
        EXPECT_EQ(text(sensorNum - 1, SensorInfoModel::SensorSerialRole).toStdString(), expected.value_or("--"))
            << id;
        ++sensorNum;
    }
}

TEST_F(SensorInfoModelTest, ErrorTextOnlyForFailureStatus)
{
    struct Case {
        int status;
        uint32_t code;
        const char* shown;
    };
    // With status 6 even a code of 0 is shown, as eight hexadecimal digits. With another status
    // the code is hidden, whatever its value.
    const Case cases[] = {{6, 42, "0x0000002a"}, {6, 0, "0x00000000"}, {6, 0xDEADBEEF, "0xdeadbeef"},
        {3, 42, "--"}, {0, 0, "--"}};
    int sensor = 0;
    for (const Case& c : cases) {
        auto entry = record();
        entry.statusCode = c.status;
        entry.failureCode = c.code;
        model.updateSensorStatus(sensor, entry);
        EXPECT_EQ(text(sensor, SensorInfoModel::ErrorCodeRole), c.shown) << c.status << " " << c.code;
        ++sensor;
    }
}

TEST_F(SensorInfoModelTest, FieldTextsHaveOneDecimalOrDashes)
{
    auto valid = record();
    valid.fieldsValid = true;
    valid.bxField = 12.345;
    valid.byField = 0.0;
    valid.bzField = -3.96;
    model.updateSensorStatus(1, valid);
    // Same numbers with the flag cleared: the dashes come from the flag, not from zeros. The valid
    // row shows a field of exactly 0 as "0.0".
    auto invalid = valid;
    invalid.fieldsValid = false;
    model.updateSensorStatus(2, invalid);

    EXPECT_EQ(text(0, SensorInfoModel::BxCompFieldRole), "12.3");
    EXPECT_EQ(text(0, SensorInfoModel::ByCompFieldRole), "0.0");
    EXPECT_EQ(text(0, SensorInfoModel::BzCompFieldRole), "-4.0");
    for (int role : {261, 262, 263})
        EXPECT_EQ(text(1, role), "--");
}

TEST_F(SensorInfoModelTest, NewRowFromDeviceRecord)
{
    auto entry = record(36);
    entry.isDisabled = true;
    entry.isMarkedBad = true;
    model.updateSensorStatus(17, entry);

    // The stored type matters, not just the value: numbers and flags are delivered as int and
    // bool, not as text.
    EXPECT_EQ(cell(0, 256).typeId(), QMetaType::Int);
    EXPECT_EQ(cell(0, 256).toInt(), 17);
    EXPECT_EQ(text(0, 257), "000010");
    EXPECT_EQ(text(0, 258), "--");
    EXPECT_EQ(cell(0, 259).typeId(), QMetaType::Bool);
    EXPECT_TRUE(cell(0, 259).toBool());
    EXPECT_TRUE(cell(0, 260).toBool());
    // Roles the model does not define and rows past the end give an invalid variant, not "--".
    EXPECT_FALSE(cell(0, Qt::DisplayRole).isValid());
    EXPECT_FALSE(cell(0, 265).isValid());
    EXPECT_FALSE(cell(1, 256).isValid());
}

TEST_F(SensorInfoModelTest, RowsStayInSensorOrderWithOneInsertEach)
{
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.updateSensorStatus(5, record());
    model.updateSensorStatus(2, record());
    model.updateSensorStatus(9, record());
    model.updateSensorStatus(5, record()); // existing: no new row

    EXPECT_EQ(sensorNumbers(), (std::vector<int>{2, 5, 9}));
    ASSERT_EQ(inserted.count(), 3);
    // Argument 1 of rowsInserted is the first new row: 5 goes to row 0, 2 goes in front of it at
    // 0, and 9 goes to the end at 2.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(2).at(1).toInt(), 2);
}

TEST_F(SensorInfoModelTest, LiveUpdateNotifiesOnlyChangedRoles)
{
    auto base = record(100);
    base.fieldsValid = true;
    base.bxField = 1.0;
    model.updateSensorStatus(1, base);
    // Two equal rows, with the second one changed below, so a notification for the wrong row would
    // show.
    model.updateSensorStatus(2, base);

    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*edit)(Vantrel::SensorConfigEntry&);
        QList<int> roles;
    };
    // The role lists are compared in order, so the sequence failure text, fields, bad, disabled is
    // part of what is checked. Identifier and axis mode cause no notification.
    const Case cases[] = {
        {"equal record", [](Vantrel::SensorConfigEntry&) {}, {}},
        {"other id and mode", [](Vantrel::SensorConfigEntry& r) { r.sensorId = 5; r.axisMode = 2; }, {}},
        {"failure", [](Vantrel::SensorConfigEntry& r) { r.statusCode = 6; }, {264}},
        {"fields invalid", [](Vantrel::SensorConfigEntry& r) { r.fieldsValid = false; }, {261, 262, 263}},
        {"bad", [](Vantrel::SensorConfigEntry& r) { r.isMarkedBad = true; }, {259}},
        {"disabled", [](Vantrel::SensorConfigEntry& r) { r.isDisabled = true; }, {260}},
        {"all four in order",
            [](Vantrel::SensorConfigEntry& r) {
                r.statusCode = 6;
                r.fieldsValid = false;
                r.isMarkedBad = true;
                r.isDisabled = true;
            },
            {264, 261, 262, 263, 259, 260}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the log is created, or undoing the previous case would be recorded as
        // part of this one.
        model.updateSensorStatus(2, base); // back to the base record
        modeltest::DataChangedLog log(&model);
        auto changed = base;
        c.edit(changed);

        model.updateSensorStatus(2, changed);

        if (c.roles.isEmpty())
            EXPECT_TRUE(log.changes.empty());
        else
            EXPECT_EQ(log.changes, (std::vector<Change>{{1, c.roles}}));
        // 100 is 2 * 36 + 28, and digit 28 is S. The serial stays the same even after the case
        // that sends identifier 5.
        EXPECT_EQ(text(1, 257), "00002S"); // the serial is never touched by updates
    }
}

TEST_F(SensorInfoModelTest, LiveCompensationValuesFollowTheDevice)
{
    auto entry = record();
    entry.fieldsValid = true;
    entry.bxField = 1.0;
    entry.byField = 2.0;
    entry.bzField = 3.0;
    model.updateSensorStatus(1, entry);
    modeltest::DataChangedLog log(&model);

    entry.byField = 2.54; // a new field compensation, flag unchanged
    model.updateSensorStatus(1, entry);

    // One changed value announces all three field roles together; 2.54 is then shown as 2.5.
    EXPECT_EQ(log.changes, (std::vector<Change>{{0, {261, 262, 263}}}));
    EXPECT_EQ(text(0, 262), "2.5");

    // While the values are not valid, a change of them is not shown and not sent.
    entry.fieldsValid = false;
    model.updateSensorStatus(1, entry);
    // Losing validity is a visible change of its own, so its notification is discarded before the
    // silent one is tested.
    log.changes.clear();
    entry.bxField = 9.0;
    model.updateSensorStatus(1, entry);
    EXPECT_TRUE(log.changes.empty());
    // They come back with the values of the record that validates them.
    entry.fieldsValid = true;
    model.updateSensorStatus(1, entry);
    // The 9.0 arrived while the fields were invalid and caused no signal, yet it has to be there
    // once they are valid again.
    EXPECT_EQ(text(0, 261), "9.0");
}

TEST_F(SensorInfoModelTest, PositionsFromTheLocationTable)
{
    for (int sensor : {1, 2, 3, 4})
        model.updateSensorStatus(sensor, record());
    // The table goes from location to sensor, so one sensor can appear twice, as 2 does here.
    // Sensor 4 is not listed and keeps its dashes.
    model.updatePositions({{"B1", {2, "x"}}, {"A1", {1, "y"}}, {"A2", {3, "z"}}, {"C9", {2, "w"}}});
    EXPECT_EQ(text(0, 258), "A1");
    EXPECT_EQ(text(1, 258), "B1"); // B1 before C9: the smaller name wins
    EXPECT_EQ(text(2, 258), "A2");
    EXPECT_EQ(text(3, 258), "--");

    modeltest::DataChangedLog log(&model);
    // The table replaces the previous one: sensor 2 is missing from it and loses its position.
    // Sensor 99 has no row and is ignored.
    model.updatePositions({{"A1", {1, "y"}}, {"B7", {3, "z"}}, {"Q", {99, "?"}}});
    // Row 0 unchanged, row 1 emptied, row 2 moved, row 3 stays empty.
    EXPECT_EQ(log.changes, (std::vector<Change>{{1, {258}}, {2, {258}}}));
    EXPECT_EQ(text(1, 258), "--");
    EXPECT_EQ(text(2, 258), "B7");

    log.changes.clear();
    model.updatePositions({});
    // An empty table clears the positions. Row 1 had lost its own in the step before and is not
    // announced again.
    EXPECT_EQ(log.changes, (std::vector<Change>{{0, {258}}, {2, {258}}}));
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(text(row, 258), "--");
}

TEST_F(SensorInfoModelTest, ClearPositionAndClearAllPositions)
{
    for (int sensor : {1, 2, 3})
        model.updateSensorStatus(sensor, record());
    model.updatePositions({{"A1", {1, ""}}, {"A3", {3, ""}}});
    modeltest::DataChangedLog log(&model);

    model.clearPosition(2);  // no position: nothing
    model.clearPosition(42); // no row: nothing
    EXPECT_TRUE(log.changes.empty());
    model.clearPosition(3);
    // One change for row 2, after the two calls without effect before it.
    EXPECT_EQ(log.changes, (std::vector<Change>{{2, {258}}}));
    EXPECT_EQ(text(2, 258), "--");

    model.updatePositions({{"A1", {1, ""}}, {"A2", {2, ""}}});
    log.changes.clear();
    model.clearAllPositions();
    // Row 2 was cleared above and is not in the new table, so just the two rows that hold a
    // position are announced.
    EXPECT_EQ(log.changes, (std::vector<Change>{{0, {258}}, {1, {258}}}));
    log.changes.clear();
    model.clearAllPositions();
    EXPECT_TRUE(log.changes.empty());
}

TEST_F(SensorInfoModelTest, PerSensorOperationsIgnoreUnknownSensors)
{
    // Leaves a gap at 2, so that a lookup which settles for the nearest row would hit a neighbour
    // and be noticed.
    model.updateSensorStatus(1, record());
    model.updateSensorStatus(3, record());
    modeltest::DataChangedLog log(&model);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    model.setSensorMarkedAsBad(2, true);
    model.removeSensor(2);
    model.setSensorMarkedAsBad(1, false); // already clear
    EXPECT_TRUE(log.changes.empty());
    EXPECT_EQ(removed.count(), 0);

    model.setSensorMarkedAsBad(3, true);
    // Sensor 3 is in row 1: changes are announced by row, not by sensor number.
    EXPECT_EQ(log.changes, (std::vector<Change>{{1, {259}}}));
    EXPECT_TRUE(cell(1, 259).toBool());

    model.removeSensor(1);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(sensorNumbers(), std::vector<int>{3});
}

TEST_F(SensorInfoModelTest, ClearIsOneReset)
{
    model.updateSensorStatus(1, record());
    model.updateSensorStatus(2, record());
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Two rows go with a single reset, not with one removal each.
    model.clear();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(SensorInfoModelTest, AnalysisRecordsInsertAndUpdate)
{
    // Sensor 4 is added before 2, so the row order checked next cannot come from the order of
    // insertion.
    model.setSensorInfo(4, {QString("AB12CD"), "L07", std::array<float, 3>{1.3f, -0.5f, 3.0f}});
    model.setSensorInfo(2, {std::nullopt, "", std::nullopt});

    EXPECT_EQ(sensorNumbers(), (std::vector<int>{2, 4}));
    EXPECT_EQ(text(0, 257), "--");
    EXPECT_EQ(text(0, 258), "--");
    EXPECT_EQ(text(0, 261), "--");
    EXPECT_EQ(text(0, 264), "--");
    EXPECT_FALSE(cell(0, 259).toBool());
    EXPECT_FALSE(cell(0, 260).toBool());
    EXPECT_EQ(text(1, 257), "AB12CD");
    EXPECT_EQ(text(1, 258), "L07");
    // 1.3f becomes roughly 1.29999995 as a double; rounding to one decimal hides the difference.
    EXPECT_EQ(text(1, 261), "1.3"); // widened from single precision
    EXPECT_EQ(text(1, 262), "-0.5");
    EXPECT_EQ(text(1, 263), "3.0");

    struct Case {
        const char* name;
        FiffSensorRecord record;
        QList<int> roles;
    };
    const FiffSensorRecord base{QString("AB12CD"), "L07", std::array<float, 3>{1.3f, -0.5f, 3.0f}};
    // Absent parts are treated differently: a record without a serial keeps the one shown, while
    // absent fields or an empty position replace the old value with dashes.
    const Case cases[] = {
        {"equal", base, {}},
        {"no serial keeps it", {std::nullopt, "L07", base.fields}, {}},
        {"new serial", {QString("ZZ0001"), "L07", base.fields}, {257}},
        {"new position", {base.serial, "L08", base.fields}, {258}},
        {"one value", {base.serial, "L07", std::array<float, 3>{1.3f, -0.5f, 3.5f}}, {261, 262, 263}},
        {"values gone", {base.serial, "L07", std::nullopt}, {261, 262, 263}},
        {"all three in order", {QString("ZZ0001"), "", std::nullopt}, {257, 258, 261, 262, 263}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the base record back before the log starts, so a case is compared with the same
        // state whatever came before it.
        model.setSensorInfo(4, base);
        modeltest::DataChangedLog log(&model);
        model.setSensorInfo(4, c.record);
        if (c.roles.isEmpty())
            EXPECT_TRUE(log.changes.empty());
        else
            EXPECT_EQ(log.changes, (std::vector<Change>{{1, c.roles}}));
    }
    // Left by the last case, which changed serial, position and fields together.
    EXPECT_EQ(text(1, 257), "ZZ0001");

    // Absent values on both sides are equal, whatever the widened numbers.
    modeltest::DataChangedLog log(&model);
    model.setSensorInfo(2, {std::nullopt, "", std::nullopt});
    EXPECT_TRUE(log.changes.empty());
}

TEST_F(SensorInfoModelTest, AnalysisBadMarkFromTheBadSensorSignal)
{
    model.setSensorInfo(1, {QString("S1"), "A", std::nullopt});
    modeltest::DataChangedLog log(&model);
    model.setSensorMarkedAsBad(1, true);
    model.setSensorMarkedAsBad(1, true);
    // The second call repeats the mark and is not announced.
    EXPECT_EQ(log.changes, (std::vector<Change>{{0, {259}}}));
    EXPECT_TRUE(cell(0, 259).toBool());
    // A later record leaves the bad mark alone.
    model.setSensorInfo(1, {QString("S2"), "A", std::nullopt});
    // Analysis records carry no bad mark, so the new serial must not reset the one set by the
    // signal.
    EXPECT_TRUE(cell(0, 259).toBool());
}

} // namespace
