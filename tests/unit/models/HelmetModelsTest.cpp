// The helmet layout models as the session uses them before a helmet geometry
// exists: empty, with their role tables, clear and the selection mirror.
#include "models/Sensor3DModel.h"
#include "models/TwoDViewModel.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

TEST(HelmetModelsTest, TwoDViewModelStartsEmptyAndClears)
{
    TwoDViewModel model;
    auto tester = modeltest::attachTester(&model);
    const QHash<int, QByteArray> expected{{256, "locationName"}, {257, "offsetX"}, {258, "offsetY"},
        {259, "sensorNumber"}, {260, "wasLocalized"}, {261, "serialNumber"}, {262, "isHighlighted"}};
    EXPECT_EQ(model.roleNames(), expected);
    EXPECT_EQ(model.rowCount(), 0);
    // With no rows, index(0, 0) is invalid, and data() must answer it with an invalid value.
    EXPECT_FALSE(model.data(model.index(0, 0), 256).isValid());

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Clearing a model that is already empty still announces one reset, which attached views can
    // rely on.
    model.clear();
    EXPECT_EQ(reset.count(), 1);
}

TEST(HelmetModelsTest, Sensor3DModelStartsEmptyClearsAndIgnoresUnknownSensors)
{
    Sensor3DModel model;
    auto tester = modeltest::attachTester(&model);
    // The numbers are tied to this model: 261 is "isSelected" here but "serialNumber" in the 2D
    // model, so role numbers cannot be carried over from one to the other.
    const QHash<int, QByteArray> expected{{256, "locationName"}, {257, "slotPosition"}, {258, "slotRotation"},
        {259, "sensorNumber"}, {260, "wasLocalized"}, {261, "isSelected"}, {262, "regionIndex"},
        {263, "populated"}};
    EXPECT_EQ(model.roleNames(), expected);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Sensor 3 belongs to no row, so there is nothing to notify: a dataChanged here would have no
    // valid row to name.
    model.setSensorSelected(3, true);
    EXPECT_EQ(changed.count(), 0);

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.clear();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
