/*
 * Pins down how a set of bad sensor numbers reports changes: a call that alters the set returns
 * true and emits one signal, a call that alters nothing returns false and stays silent. The
 * parameterized test seeds the set, makes one call and compares the return value, signal and
 * remaining set with its table row. Two plain tests cover a mark followed by a clear, and calls
 * made by name through the meta-object system.
 */
#include "models/BadSensors.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <set>

namespace {

struct BadCase {
    const char* name;
    std::set<int> before;
    int sensor;
    bool markedAsBad;
    // Stands both for the expected return value and for whether exactly one signal is due.
    bool changed;
    std::set<int> after;
};

class BadSensorsTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadSensorsTest, ReturnsAndSignalsOnlyChanges)
{
    const BadCase c = GetParam();
    BadSensors bad;
    for (int sensor : c.before)
        bad.setSensorBad(sensor, true);
    // Attached after the seeding, so the signals from marking `before` are not counted.
    QSignalSpy changes(&bad, &BadSensors::sensorBadChanged);

    EXPECT_EQ(bad.setSensorBad(c.sensor, c.markedAsBad), c.changed);

    EXPECT_EQ(bad.sensors(), c.after);
    EXPECT_EQ(bad.isSensorMarkedAsBad(c.sensor), c.markedAsBad);
    if (c.changed) {
        ASSERT_EQ(changes.count(), 1);
        EXPECT_EQ(changes.at(0).at(0).toInt(), c.sensor);
        EXPECT_EQ(changes.at(0).at(1).toBool(), c.markedAsBad);
    } else {
        EXPECT_EQ(changes.count(), 0);
    }
}

// ClearMarked, for example, starts from {3, 5} and clears 5: true is returned, {3} remains and the
// signal carries (5, false).
INSTANTIATE_TEST_SUITE_P(Cases, BadSensorsTest,
    ::testing::Values(BadCase{"MarkNew", {}, 5, true, true, {5}},
        BadCase{"MarkAgain", {5}, 5, true, false, {5}},
        BadCase{"ClearMarked", {3, 5}, 5, false, true, {3}},
        BadCase{"ClearUnmarked", {3}, 5, false, false, {3}},
        BadCase{"ZeroIsOrdinary", {}, 0, true, true, {0}},
        BadCase{"NegativeIsOrdinary", {0}, -4, true, true, {-4, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BadSensorsTest, MarkThenClearEmitsTwice)
{
    BadSensors bad;
    QSignalSpy changes(&bad, &BadSensors::sensorBadChanged);
    EXPECT_TRUE(bad.setSensorBad(7, true));
    EXPECT_TRUE(bad.setSensorBad(7, false));
    ASSERT_EQ(changes.count(), 2);
    EXPECT_TRUE(changes.at(0).at(1).toBool());
    EXPECT_FALSE(changes.at(1).at(1).toBool());
    EXPECT_FALSE(bad.isSensorMarkedAsBad(7));
    EXPECT_TRUE(bad.sensors().empty());
}

TEST(BadSensorsTest, InvokableFromQml)
{
    BadSensors bad;
    bool changed = false;
    ASSERT_TRUE(QMetaObject::invokeMethod(&bad, "setSensorBad", Q_RETURN_ARG(bool, changed), Q_ARG(int, 9),
        Q_ARG(bool, true)));
    EXPECT_TRUE(changed);
    bool marked = false;
    ASSERT_TRUE(QMetaObject::invokeMethod(&bad, "isSensorMarkedAsBad", Q_RETURN_ARG(bool, marked), Q_ARG(int, 9)));
    EXPECT_TRUE(marked);
}

} // namespace
