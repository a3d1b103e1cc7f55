// The QML-facing members of the backend that the binding itself defines: the
// member-bound properties, the computed reads, the selection texts and the few
// bodies the interface fixes.

#include "BackendTestSupport.h"

#include <QMetaProperty>
#include <QSignalSpy>

namespace {

using namespace backend_test;

// Looks in the static meta-object, so no backend instance is needed. An unknown name gives index
// -1 and with it an invalid property, whose isConstant() is false, so a misspelt or removed name
// fails the caller's check.
QMetaProperty property(const char* name)
{
    const QMetaObject& mo = SystemBackend::staticMetaObject;
    return mo.property(mo.indexOfProperty(name));
}

// setProperty returns true even when the value stays the same, so only the spies tell a change
// from a repeat. For message the count goes 0 for the empty text, 1 for the two "hello" writes,
// and 3 after two presses. Lists compare by order too: {"b", "a"} after {"a", "b"} is a change.
TEST(SystemBackendBinding, MemberBoundPropertiesNotifyOnlyOnChange)
{
    // The presses must read 1 and 2, which holds only on a backend where handlePress() has not run
    // before.
    BACKEND_ISOLATED({
        SystemBackend& b = SystemBackend::instance();
        EXPECT_EQ(b.property("message").toString(), QString());
        EXPECT_EQ(b.property("testing2").toStringList(), QStringList());

        QSignalSpy message(&b, &SystemBackend::messageChanged);
        QSignalSpy values(&b, &SystemBackend::valuesChanged);
        EXPECT_TRUE(b.setProperty("message", QStringLiteral("")));
        EXPECT_EQ(message.count(), 0);
        EXPECT_TRUE(b.setProperty("message", QStringLiteral("hello")));
        EXPECT_TRUE(b.setProperty("message", QStringLiteral("hello")));
        EXPECT_EQ(message.count(), 1);
        EXPECT_EQ(b.property("message").toString(), "hello");

        b.setProperty("testing2", QStringList{"a", "b"});
        b.setProperty("testing2", QStringList{"a", "b"});
        EXPECT_EQ(values.count(), 1);
        b.setProperty("testing2", QStringList{"b", "a"});
        EXPECT_EQ(values.count(), 2);
        EXPECT_EQ(b.property("testing2").toStringList(), (QStringList{"b", "a"}));

        b.handlePress();
        EXPECT_EQ(b.property("message").toString(), "From C++ 1");
        b.handlePress();
        EXPECT_EQ(b.property("message").toString(), "From C++ 2");
        EXPECT_EQ(message.count(), 3);
    });
}

// Added as 10, 33, 2, the selection reads back as 2, 10, 33: sorted by number, neither by
// insertion nor as text, which would put "10" before "2". The signal count follows each step: 3
// after the valid adds, still 3 after the rejected ones, 4 when the toggle takes out the already
// selected 10.
TEST(SystemBackendBinding, SelectionsAndAddSelection)
{
    // The sensor table and the disabled set are filled directly through Access, so the test needs
    // no connected system.
    BACKEND_ISOLATED({
        SystemBackend& b = SystemBackend::instance();
        auto& table = Access::sensorTable(b);
        for (uint32_t n : {2u, 10u, 33u})
            table[n] = Vantrel::SensorConfigEntry{};
        Access::disabledSensors(b) = {33};
        LogCapture log("GUIBackend");

        QSignalSpy changed(&b, &SystemBackend::selectionsChanged);
        b.addSelection(" 10 ");
        b.addSelection("33"); // disabled sensors too
        b.addSelection("2");
        EXPECT_EQ(b.property("selections").toStringList(), (QStringList{"2", "10", "33"}));
        EXPECT_EQ(changed.count(), 3);

        for (const char* bad : {"", "abc", "1:2:3", "10x", "0x0A"}) {
            SCOPED_TRACE(bad);
            b.addSelection(bad);
            // The log line is the telling check here: a lenient parser would read "10x" or "0x0A"
            // as 10, which is already selected, so the selection's size would not give the mistake
            // away.
            EXPECT_TRUE(hasLine(log, std::string("addSelection: not a sensor number: ") + bad));
        }
        EXPECT_EQ(changed.count(), 3);
        EXPECT_EQ(b.selections().size(), 3);

        // Every publication of the selection announces the texts.
        b.sensorSelectToggle(10);
        EXPECT_EQ(changed.count(), 4);
        EXPECT_EQ(b.selections(), (QStringList{"2", "33"}));
        b.clearSensorSelection();
        EXPECT_TRUE(b.selections().isEmpty());
    });
}

TEST(SystemBackendBinding, ComputedReadsAndFixedBodies)
{
    // A use count of 1 shows that the backend keeps no reference to the configuration it returns.
    // The model spies are attached after the first read of sensorInfoSelectedModel, so whatever
    // that read does to the proxy is not counted.
    BACKEND_ISOLATED({
        SystemBackend& b = SystemBackend::instance();
        EXPECT_FALSE(b.property("firmwareUpdateRequired").toBool());
        EXPECT_FALSE(b.property("hasHelmet").toBool());
        EXPECT_FALSE(b.upgradeSuccess());
        EXPECT_EQ(b.getApplicationVersion(), "0.12.18-g18de60c");
        EXPECT_EQ(b.getApplicationVersionSemantic(), "0.12.18");
        EXPECT_EQ(b.getDiskUsageInt(), 0);
        EXPECT_EQ(b.getDiskThreshInt(), 0);
        for (int n : {0, -1, -100, 5, 1000}) {
            // No sensors were put in the table here, so zero, negative and unknown numbers must
            // all simply answer false.
            EXPECT_FALSE(b.isSensorSelected(n));
            EXPECT_FALSE(b.isSensorDisabled(n));
        }
        const auto first = b.getDatavisConfig();
        const auto second = b.getDatavisConfig();
        ASSERT_TRUE(first && second);
        EXPECT_NE(first.get(), second.get());
        EXPECT_EQ(first.use_count(), 1);

        // The constant pointers keep their address.
        for (const char* name : {"hpiConfig", "triggerConfig", "studyManager", "analysisBackend", "badSensors"}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(property(name).isConstant());
            // isConstant() reports only the declaration; reading twice tests the getter, since one
            // that built a new object per call would still be declared constant.
            EXPECT_EQ(b.property(name).value<QObject*>(), b.property(name).value<QObject*>());
            // Two null pointers would pass the comparison above.
            EXPECT_NE(b.property(name).value<QObject*>(), nullptr);
        }

        // A second read with an unchanged selection leaves the proxy alone.
        QObject* proxy = b.property("sensorInfoSelectedModel").value<QObject*>();
        ASSERT_NE(proxy, nullptr);
        auto* model = qobject_cast<QAbstractItemModel*>(proxy);
        QSignalSpy resets(model, &QAbstractItemModel::layoutChanged);
        QSignalSpy rowsRemoved(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy rowsInserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy modelResets(model, &QAbstractItemModel::modelReset);
        EXPECT_EQ(b.property("sensorInfoSelectedModel").value<QObject*>(), proxy);
        EXPECT_EQ(resets.count() + rowsRemoved.count() + rowsInserted.count() + modelResets.count(), 0);
    });
}

} // namespace
