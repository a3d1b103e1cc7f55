// DiscoveredChassisModel and SystemModel: roles, value types, and a rebuild seen
// by views as one reset followed by one single-row insertion per row.
#include "models/DiscoveredChassisModel.h"
#include "models/SystemModel.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>

namespace {

// Counts what a view sees of a rebuild, in order: "reset" and "insert <row>".
class StructureLog
{
public:
    // Records only what happens after construction, so a test fills in its old rows first. One row
    // inserted at position 1 reads "insert 1-1"; a batch of two rows at the start would read
    // "insert 0-1" and so fail the comparison.
    explicit StructureLog(QAbstractItemModel* model)
    {
        QObject::connect(model, &QAbstractItemModel::modelReset, &context, [this] { events << "reset"; });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &context,
            [this](const QModelIndex&, int first, int last) {
                events << QString("insert %1-%2").arg(first).arg(last);
            });
    }
    QStringList events;

private:
    // Receiver of both connections, so they end with the log even though the model lives on.
    // Declared after `events`, it is destroyed first, and no lambda can reach a list that is
    // already gone.
    QObject context;
};

TEST(DiscoveredChassisModelTest, RolesAndValueTypes)
{
    DiscoveredChassisModel model;
    // Declared after the model it watches, so it is destroyed before it.
    auto tester = modeltest::attachTester(&model);
    model.append({3, "sim-a", "10.0.0.7", "beef", 2});

    // Numbers and names are written out, starting at Qt::UserRole (256), so that reordering or
    // renaming a role fails here. Delegates find the values by these names.
    const QHash<int, QByteArray> expected{{256, "devicestatus"}, {257, "devicename"}, {258, "deviceip"},
        {259, "deviceserial"}, {260, "devicenumchassis"}};
    EXPECT_EQ(model.roleNames(), expected);

    const QModelIndex row = model.index(0, 0);
    // The stored type is checked separately because toInt() would also accept the text "3".
    EXPECT_EQ(row.data(256).typeId(), QMetaType::Int);
    EXPECT_EQ(row.data(256).toInt(), 3);
    EXPECT_EQ(row.data(257).toString(), "sim-a");
    EXPECT_EQ(row.data(258).toString(), "10.0.0.7");
    EXPECT_EQ(row.data(259).toString(), "beef");
    EXPECT_EQ(row.data(260).typeId(), QMetaType::Int);
    EXPECT_EQ(row.data(260).toString(), "2"); // a view reading it as text
    EXPECT_FALSE(row.data(Qt::DisplayRole).isValid());
    // 261 is one past the last role, and row 1 below is one past the last row: both must give an
    // invalid value.
    EXPECT_FALSE(row.data(261).isValid());
    EXPECT_FALSE(model.index(1, 0).data(257).isValid());
    // A flat list has no children, so a valid row used as parent must count zero rows.
    EXPECT_EQ(model.rowCount(row), 0);
}

TEST(DiscoveredChassisModelTest, DiscoveryIsOneResetThenOneInsertPerSystem)
{
    DiscoveredChassisModel model;
    auto tester = modeltest::attachTester(&model);
    model.append({1, "old", "10.0.0.1", "1", 1});
    StructureLog log(&model);

    model.clear();
    model.append({1, "a", "10.0.0.2", "a", 1});
    model.append({3, "", "10.0.0.3", "b", 2});
    model.append({4, "c", "10.0.0.4", "c", 1});

    // The reset comes from clear(), and each append() then adds at the current end: rows 0, 1 and
    // 2. The insertion of "old" is absent because the log was attached after it.
    EXPECT_EQ(log.events, (QStringList{"reset", "insert 0-0", "insert 1-1", "insert 2-2"}));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0, 0).data(257).toString(), "a");
    EXPECT_EQ(model.index(1, 0).data(257).toString(), "");
    EXPECT_EQ(model.index(2, 0).data(257).toString(), "c");

    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

// Builds a row whose serial number is derived from the chassis number in hexadecimal: 2 gives
// 0x2a5f + 2 = 0x2a61, so "2a61". Different chassis numbers thus get different serials.
SystemModelEntry chassis(quint32 number, QStringList slots, QStringList statuses, bool readOnly = false)
{
    return {"OR-KT512", QString::number(0x2a5f + number, 16), std::move(slots), std::move(statuses), "sim",
        number, readOnly};
}

TEST(SystemModelTest, RolesAndValueTypes)
{
    SystemModel model;
    auto tester = modeltest::attachTester(&model);
    // The empty middle slot checks that a blank name keeps its place, so that slot names and
    // statuses still match by position.
    model.append(chassis(2, {"Sensor", "", "Sensor"}, {"populated", "unpopulated", "notify"}, true));

    const QHash<int, QByteArray> expected{{256, "modelStr"}, {257, "serialNum"}, {258, "slotList"},
        {259, "slotStatusList"}, {260, "versionStr"}, {261, "chassisNum"}, {262, "databaseReadOnly"}};
    EXPECT_EQ(model.roleNames(), expected);

    const QModelIndex row = model.index(0, 0);
    EXPECT_EQ(row.data(256).toString(), "OR-KT512");
    EXPECT_EQ(row.data(257).toString(), "2a61");
    EXPECT_EQ(row.data(258).typeId(), QMetaType::QStringList);
    EXPECT_EQ(row.data(258).toStringList(), (QStringList{"Sensor", "", "Sensor"}));
    EXPECT_EQ(row.data(259).typeId(), QMetaType::QStringList);
    EXPECT_EQ(row.data(259).toStringList(), (QStringList{"populated", "unpopulated", "notify"}));
    EXPECT_EQ(row.data(260).toString(), "sim");
    EXPECT_EQ(row.data(261).typeId(), QMetaType::UInt);
    EXPECT_EQ(row.data(261).toUInt(), 2u);
    EXPECT_EQ(row.data(262).typeId(), QMetaType::Bool);
    EXPECT_TRUE(row.data(262).toBool());
    EXPECT_FALSE(row.data(Qt::DisplayRole).isValid());
    EXPECT_FALSE(row.data(263).isValid());
    EXPECT_FALSE(model.index(1, 0).data(256).isValid());
}

TEST(SystemModelTest, RebuildIsOneResetThenOneInsertPerChassis)
{
    SystemModel model;
    auto tester = modeltest::attachTester(&model);
    model.append(chassis(2, {"Sensor"}, {"populated"}));
    model.append(chassis(1, {"Sensor"}, {"populated"}));
    StructureLog log(&model);

    // A second configuration: all rows replaced, never a mix of old and new.
    model.clear();
    // Chassis 2 goes in before chassis 1 on purpose: the checks below expect rows in the order of
    // appending, not sorted by number.
    model.append(chassis(2, {"HPI"}, {"warn"}));
    model.append(chassis(1, {"Helmet"}, {"error"}));

    EXPECT_EQ(log.events, (QStringList{"reset", "insert 0-0", "insert 1-1"}));
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data(261).toUInt(), 2u);
    EXPECT_EQ(model.index(0, 0).data(258).toStringList(), QStringList{"HPI"});
    EXPECT_EQ(model.index(1, 0).data(261).toUInt(), 1u);

    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
