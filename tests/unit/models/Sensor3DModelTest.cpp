// The 3D slot model: centred positions in millimetres, slot rotations from the
// location axes, populated marks and the selection mirror.
#include "models/Sensor3DModel.h"

#include "HelmetGeometryFixture.h"
#include "ModelTestSupport.h"

#include <vantrel/SensorRecords.h>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>

namespace {

using helmetfixture::location;

// The model is a list, so a slot is addressed by its row in column 0.
QVariant cell(const Sensor3DModel& model, int row, int role)
{
    return model.data(model.index(row, 0), role);
}

TEST(Sensor3DModelTest, PositionsAreCentredAndScaledAndSlotsStartEmpty)
{
    Sensor3DModel model;
    // Attached before the first setGeometry() so that it watches the reset, and held in a variable
    // so that it lives to the end of the test.
    auto tester = modeltest::attachTester(&model);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // The two places are 0.1 either side of the origin, so their centre is already zero and
    // centring shifts nothing; the factor of 1000 gives 100 and -100.
    model.setGeometry(helmetfixture::geometry("T3DCentre", {"All"},
        {location("P", 0, 0, 0, 0.1, 0.0, 0.0), location("N", 0, 0, 0, -0.1, 0.0, 0.0)}));
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(model.rowCount(), 2); // no row is skipped for lacking a 2D place
    EXPECT_EQ(cell(model, 0, Sensor3DModel::SlotPositionRole).value<QVector3D>(), QVector3D(100, 0, 0));
    EXPECT_EQ(cell(model, 1, Sensor3DModel::SlotPositionRole).value<QVector3D>(), QVector3D(-100, 0, 0));
    for (int row = 0; row < 2; ++row) {
        // An empty slot reports sensor number -1, not an invalid value.
        EXPECT_EQ(cell(model, row, Sensor3DModel::SensorNumberRole).toInt(), -1);
        EXPECT_FALSE(cell(model, row, Sensor3DModel::PopulatedRole).toBool());
    }
}

TEST(Sensor3DModelTest, RotationsFromLocationAxes)
{
    auto identity = location("I", 0, 0);
    auto quarter = location("Q", 0, 0);
    // The axes of a quarter turn about z: x points to y, and y to minus x. Its quaternion has cos
    // 45° as scalar and sin 45° as z, both about 0.7071.
    quarter.xAxis = {0.0, 1.0, 0.0};
    quarter.yAxis = {-1.0, 0.0, 0.0};
    quarter.zAxis = {0.0, 0.0, 1.0};
    Sensor3DModel model;
    model.setGeometry(helmetfixture::geometry("T3DRot", {"All"}, {identity, quarter}));
    const auto q0 = cell(model, 0, Sensor3DModel::SlotRotationRole).value<QQuaternion>();
    EXPECT_FLOAT_EQ(q0.scalar(), 1.0f);
    EXPECT_EQ(q0.vector(), QVector3D(0, 0, 0));
    const auto q1 = cell(model, 1, Sensor3DModel::SlotRotationRole).value<QQuaternion>();
    EXPECT_NEAR(q1.scalar(), std::sqrt(0.5), 1e-5);
    EXPECT_NEAR(q1.z(), std::sqrt(0.5), 1e-5);
    EXPECT_NEAR(q1.x(), 0.0, 1e-6);
    EXPECT_NEAR(q1.y(), 0.0, 1e-6);
}

TEST(Sensor3DModelTest, EmptyOrNullGeometryGivesEmptyModel)
{
    Sensor3DModel model;
    auto tester = modeltest::attachTester(&model);
    // Starts with one row, so that the empty geometry has something to take away. The same is done
    // again before the null geometry.
    model.setGeometry(helmetfixture::geometry("T3DOne", {"All"}, {location("A", 1, 1)}));
    ASSERT_EQ(model.rowCount(), 1);
    model.setGeometry(helmetfixture::geometry("T3DNone", {"All"}, {}));
    EXPECT_EQ(model.rowCount(), 0);
    model.setGeometry(helmetfixture::geometry("T3DOne", {"All"}, {location("A", 1, 1)}));
    model.setGeometry(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(Sensor3DModelTest, PopulatedAlwaysNotifiesAndSelectionOnlyOnChange)
{
    Sensor3DModel model;
    auto tester = modeltest::attachTester(&model);
    model.setGeometry(helmetfixture::geometry("T3DPop", {"All"},
        {location("A", 1, 1), location("B", 1, 1), location("C", 1, 1)}));
    modeltest::DataChangedLog changes(&model);

    // A is occupied by sensor 7, C is listed without a sensor, B is not listed, and Z names no
    // slot of this geometry.
    const Sensor3DModel::LocationTable table{{"A", {7, "X"}}, {"C", {-1, ""}}, {"Z", {9, "Y"}}};
    model.setPopulated(table, true);
    model.setPopulated(table, true);
    // Two calls times the two listed slots, A and C. The second call brings equal values and still
    // notifies; B and Z cause nothing.
    ASSERT_EQ(changes.changes.size(), 4u);
    EXPECT_EQ(changes.changes[0], (modeltest::DataChangedLog::Change{0, {259, 260, 263}}));
    EXPECT_EQ(changes.changes[1].row, 2);
    EXPECT_TRUE(cell(model, 0, Sensor3DModel::PopulatedRole).toBool());
    EXPECT_TRUE(cell(model, 0, Sensor3DModel::WasLocalizedRole).toBool());
    // Being listed is not enough: with sensor number -1 the slot counts as empty.
    EXPECT_FALSE(cell(model, 2, Sensor3DModel::PopulatedRole).toBool());

    changes.changes.clear();
    model.setPopulated({{"A", {7, "X"}}}, false); // B keeps nothing, A only changes its origin
    EXPECT_FALSE(cell(model, 0, Sensor3DModel::WasLocalizedRole).toBool());

    changes.changes.clear();
    model.setSensorSelected(7, true);
    model.setSensorSelected(7, true);
    model.setSensorSelected(8, true);
    // Three calls, one change: the second repeats the state and no slot holds sensor 8.
    ASSERT_EQ(changes.changes.size(), 1u);
    EXPECT_EQ(changes.changes[0], (modeltest::DataChangedLog::Change{0, {261}}));
    EXPECT_TRUE(cell(model, 0, Sensor3DModel::IsSelectedRole).toBool());
}

} // namespace
