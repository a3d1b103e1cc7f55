/*
 * Checks how the proxy filters and sorts the rows of a SensorInfoModel. The fixture wires a real
 * source to the proxy and attaches an item model tester to each, so rows added to the source pass
 * through the selection, then through the sort order, and are read back as a list of sensor
 * numbers. The proxy starts with an empty selection and shows no rows, so a test has to select
 * sensors before it can see any order. Expected lists therefore state both which sensors are shown
 * and in what order.
 */
#include "models/SensorInfoSelectedProxyModel.h"

#include "models/SensorInfoModel.h"

#include "ModelTestSupport.h"

#include "vantrel/SensorRecords.h"
#include "vantrel/fiff/FiffReader.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <optional>
#include <set>
#include <vector>

namespace {

// Global because a Qt message handler is a plain function pointer and cannot carry a test object
// with it.
QStringList debugMessages;

void recordDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // While this handler is installed, messages of other types are dropped, so it should stay in
    // place for as short a time as possible.
    if (type == QtDebugMsg)
        debugMessages << message;
}

class SensorInfoSelectedProxyModelTest : public ::testing::Test {
protected:
    SensorInfoSelectedProxyModelTest()
    {
        proxy.setSourceModel(&source);
        sourceTester = modeltest::attachTester(&source);
        proxyTester = modeltest::attachTester(&proxy);
    }

    void addSensor(int sensor, std::optional<QString> serial, QString position,
        std::optional<std::array<float, 3>> fields = std::nullopt)
    {
        source.setSensorInfo(sensor, {std::move(serial), std::move(position), fields});
    }

    // Takes a snapshot of the sensors present now. A sensor added afterwards is not in the
    // selection, so tests call this after their last addSensor.
    void selectAll()
    {
        std::set<int> all;
        for (int row = 0; row < source.rowCount(); ++row)
            all.insert(source.index(row, 0).data(SensorInfoModel::SensorNumRole).toInt());
        proxy.setSelectedSensors(all);
    }

    // Reads through the proxy's own rows, so one comparison covers both the filter and the order.
    std::vector<int> shownSensors() const
    {
        std::vector<int> numbers;
        for (int row = 0; row < proxy.rowCount(); ++row)
            numbers.push_back(proxy.index(row, 0).data(SensorInfoModel::SensorNumRole).toInt());
        return numbers;
    }

    // Members are destroyed in reverse order: the testers go first, then the proxy, then the
    // source it reads from. Keep the declarations in this order.
    SensorInfoModel source;
    SensorInfoSelectedProxyModel proxy;
    std::unique_ptr<QAbstractItemModelTester> sourceTester;
    std::unique_ptr<QAbstractItemModelTester> proxyTester;
};

TEST_F(SensorInfoSelectedProxyModelTest, ShowsOnlySelectedSensors)
{
    for (int sensor : {1, 3, 5, 7})
        addSensor(sensor, QString("S%1").arg(sensor), "");
    EXPECT_EQ(proxy.rowCount(), 0); // nothing selected yet

    // Sensor 11 has no row yet. A selection may name such a sensor, and it simply adds nothing to
    // the rows.
    proxy.setSelectedSensors({3, 7, 11});
    EXPECT_EQ(shownSensors(), (std::vector<int>{3, 7}));
    proxy.setSelectedSensors({3, 7, 11}); // the same set again
    EXPECT_EQ(shownSensors(), (std::vector<int>{3, 7}));
    proxy.setSelectedSensors({1});
    EXPECT_EQ(shownSensors(), std::vector<int>{1});

    // Rows that arrive later are filtered as they come.
    addSensor(0, QString("S0"), "");
    // The selection is still {1} here, so 0 and 11 stay hidden until the next call selects them.
    addSensor(11, QString("S11"), "");
    proxy.setSelectedSensors({0, 1, 11});
    EXPECT_EQ(shownSensors(), (std::vector<int>{0, 1, 11}));
    source.removeSensor(1);
    EXPECT_EQ(shownSensors(), (std::vector<int>{0, 11}));

    proxy.setSelectedSensors({});
    EXPECT_EQ(proxy.rowCount(), 0);
}

TEST_F(SensorInfoSelectedProxyModelTest, RoleNamesAreThoseOfTheSource)
{
    EXPECT_EQ(proxy.roleNames(), source.roleNames());
}

TEST_F(SensorInfoSelectedProxyModelTest, MissingValuesSortLastInBothDirections)
{
    // The row without a position at each place of the source order.
    const QStringList layouts[] = {{"B2", "", "A1"}, {"", "B2", "A1"}, {"B2", "A1", ""}};
    for (const QStringList& positions : layouts) {
        SCOPED_TRACE(positions.join(',').toStdString());
        source.clear();
        for (int i = 0; i < 3; ++i)
            addSensor(i + 1, QString("S"), positions[i]);
        selectAll();
        // Sensors are numbered from 1 in list order, so index + 1 is the sensor number. For {"B2",
        // "", "A1"} this gives b2 = 1, none = 2, a1 = 3: ascending is 3, 1, 2 and descending 1, 3,
        // 2.
        const int b2 = positions.indexOf("B2") + 1;
        const int a1 = positions.indexOf("A1") + 1;
        const int none = positions.indexOf("") + 1;

        // Each direction sorted from the source order, not from the other direction.
        proxy.sort(-1);
        proxy.updateSort("sensorPosition", true);
        EXPECT_EQ(shownSensors(), (std::vector<int>{a1, b2, none}));
        proxy.sort(-1);
        proxy.updateSort("sensorPosition", false);
        EXPECT_EQ(shownSensors(), (std::vector<int>{b2, a1, none}));
    }
}

TEST_F(SensorInfoSelectedProxyModelTest, FieldRolesSortNumerically)
{
    // The same value in all three fields lets one expected order serve all three roles.
    const auto fields = [](float x) { return std::array<float, 3>{x, x, x}; };
    addSensor(1, QString("A"), "", fields(10.0f));
    addSensor(2, QString("B"), "", std::nullopt);
    addSensor(3, QString("C"), "", fields(-2.5f));
    addSensor(4, QString("D"), "", fields(9.5f));
    selectAll();

    for (const char* role : {"bxCompField", "byCompField", "bzCompField"}) {
        SCOPED_TRACE(role);
        proxy.updateSort(role, true);
        // As numbers, -2.5 < 9.5 < 10 gives 3, 4, 1; as text, "10" would come before "9.5". Sensor
        // 2 has no fields and stays last in both directions.
        EXPECT_EQ(shownSensors(), (std::vector<int>{3, 4, 1, 2}));
        proxy.updateSort(role, false);
        EXPECT_EQ(shownSensors(), (std::vector<int>{1, 4, 3, 2}));
    }
}

TEST_F(SensorInfoSelectedProxyModelTest, EqualValuesAreOrderedBySensorNumber)
{
    addSensor(8, QString("SAME"), "");
    addSensor(2, QString("SAME"), "");
    addSensor(5, QString("AAA"), "");
    selectAll();

    proxy.updateSort("sensorSerial", true);
    EXPECT_EQ(shownSensors(), (std::vector<int>{5, 2, 8}));
    proxy.updateSort("sensorSerial", false);
    // The tie-break turns round with the direction: the two SAME rows read 2, 8 ascending and 8, 2
    // descending.
    EXPECT_EQ(shownSensors(), (std::vector<int>{8, 2, 5}));
}

TEST_F(SensorInfoSelectedProxyModelTest, BooleansAndNumbersUseTheirOwnOrder)
{
    for (int sensor : {4, 10, 2, 7})
        addSensor(sensor, QString("S"), "");
    source.setSensorMarkedAsBad(2, true);
    source.setSensorMarkedAsBad(10, true);
    selectAll();

    proxy.updateSort("sensorMarkedAsBad", true);
    // False sorts before true, and the sensor number orders each group: 4 and 7 are unmarked, 2
    // and 10 are marked.
    EXPECT_EQ(shownSensors(), (std::vector<int>{4, 7, 2, 10}));
    // Sensor numbers as numbers: 10 after 7, not after 1.
    proxy.updateSort("sensorNum", false);
    EXPECT_EQ(shownSensors(), (std::vector<int>{10, 7, 4, 2}));
}

TEST_F(SensorInfoSelectedProxyModelTest, UnknownSortKeyOnlyWritesADebugLine)
{
    addSensor(1, QString("B"), "");
    addSensor(2, QString("A"), "");
    selectAll();
    // A descending sort is set up first, so a rejected key that still changed the role or the
    // direction would show below.
    proxy.updateSort("sensorSerial", false);
    const int role = proxy.sortRole();

    debugMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordDebug);
    proxy.updateSort("Serial", true);
    proxy.updateSort("default", true);
    proxy.updateSort("sensorserial", true); // names are case-sensitive
    qInstallMessageHandler(previous);

    // Two spaces are expected: one ends the literal and the debug stream adds the other before the
    // quoted string.
    EXPECT_EQ(debugMessages, (QStringList{"Unable to sort by  \"Serial\"", "Unable to sort by  \"default\"",
                                 "Unable to sort by  \"sensorserial\""}));
    EXPECT_EQ(proxy.sortRole(), role);
    EXPECT_EQ(proxy.sortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(shownSensors(), (std::vector<int>{1, 2}));
}

TEST_F(SensorInfoSelectedProxyModelTest, LiveUpdatesKeepTheOrder)
{
    for (int sensor : {1, 2, 3}) {
        Vantrel::SensorConfigEntry entry;
        // The ids 99, 98, 97 run against the sensor numbers, so an order by id would give 3, 2, 1
        // and be caught.
        entry.sensorId = 100 - sensor;
        source.updateSensorStatus(sensor, entry);
    }
    selectAll();
    proxy.updateSort("errorCode", true);
    EXPECT_EQ(shownSensors(), (std::vector<int>{1, 2, 3}));

    Vantrel::SensorConfigEntry failed;
    failed.sensorId = 97;
    failed.statusCode = 6;
    failed.failureCode = 0x10;
    source.updateSensorStatus(3, failed);
    failed.sensorId = 99;
    failed.failureCode = 0x20;
    source.updateSensorStatus(1, failed);
    // No updateSort call since the failures came in: the proxy has to move the rows by itself.
    // 0x10 puts sensor 3 before sensor 1 with 0x20, and sensor 2, without a failure, comes last.
    EXPECT_EQ(shownSensors(), (std::vector<int>{3, 1, 2}));
}

TEST_F(SensorInfoSelectedProxyModelTest, UpdateSortIsInvokable)
{
    addSensor(1, QString("B"), "");
    addSensor(2, QString("A"), "");
    selectAll();
    // Calls by name through the meta-object, as QML does. The call returns false if the method is
    // not invokable or its parameter types differ from these.
    ASSERT_TRUE(QMetaObject::invokeMethod(&proxy, "updateSort", Q_ARG(QString, "sensorSerial"), Q_ARG(bool, true)));
    EXPECT_EQ(shownSensors(), (std::vector<int>{2, 1}));
}

} // namespace
