// Sensor selection over a known sensor table: toggles, the select-all family,
// publication, error deselection and the indicator socket arithmetic.

#include "BackendTestSupport.h"

#include <QSignalSpy>

#include <set>

namespace {

using namespace backend_test;

// Sensors 1..7 with statuses 0..6; sensor 3 is disabled; 76 is off.
void fillTable(SystemBackend& b)
{
    // This writes straight into the backend's own containers, so no signal is sent and no model is
    // updated. A test that needs the sensor models filled has to do that itself.
    auto& table = Access::sensorTable(b);
    table.clear();
    for (int status = 0; status <= 6; ++status) {
        Vantrel::SensorConfigEntry entry;
        entry.statusCode = status;
        // The number is the status plus one, so an expected set can be read back as statuses:
        // sensor 7 has status 6, the error state.
        table[static_cast<uint32_t>(status + 1)] = entry;
    }
    Vantrel::SensorConfigEntry off;
    off.statusCode = 1;
    // A second sensor with status 1, far from the others. It is also the number that
    // addSensorToSelection(1, 2, 3) yields, which fits 1 * 64 + 2 * 4 + 3 + 1.
    table[76] = off;
    // Sensor 3 has status 2, so it would belong to the "all" and "running" sets if it were not
    // disabled.
    Access::disabledSensors(b) = {3};
    Access::selectedSensors(b).clear();
}

std::set<int> selection(SystemBackend& b)
{
    // Kept in a local because begin() and end() must come from the same list. The set then makes
    // the comparison independent of the selection's order.
    const QList<int> list = b.getSelectedSensors();
    return std::set<int>(list.begin(), list.end());
}

struct SelectAllCase {
    const char* name;
    // A member pointer lets one loop run the six variants through the same checks.
    void (SystemBackend::*operation)();
    std::set<int> expected;
};

TEST(SystemBackendSelection, SelectAllFamilyTakesItsStatusesAndSkipsDisabledSensors)
{
    // With status being number minus one, the expected sets read as: off is status 1, restarted 3,
    // initialized 4 and 5, error 6, and running everything from 2 up, the error state included.
    // Sensor 1 has status 0 and is taken by "all" alone.
    BACKEND_ISOLATED({
        const SelectAllCase cases[] = {
            {"all", &SystemBackend::selectAllSensors, {1, 2, 4, 5, 6, 7, 76}},
            {"off", &SystemBackend::selectAllOffSensors, {2, 76}},
            {"error", &SystemBackend::selectAllErrorSensors, {7}},
            {"running", &SystemBackend::selectAllRunningSensors, {4, 5, 6, 7}}, // 3 (status 2) is disabled
            {"restarted", &SystemBackend::selectAllRestartedSensors, {4}},
            {"initialized", &SystemBackend::selectAllInitializedSensors, {5, 6}},
        };
        SystemBackend& b = SystemBackend::instance();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Refilled in each round, because the operation before it changed the selection.
            fillTable(b);
            b.sensorSelectToggle(1); // replaced by every variant
            // Created after the toggle, so that the toggle's own signals are not counted.
            QSignalSpy published(&b, &SystemBackend::sensorSelected);
            (b.*c.operation)();
            EXPECT_EQ(selection(b), c.expected);
            // Seven numbered sensors plus 76. Disabled and unselected sensors are published too.
            EXPECT_EQ(published.count(), 8); // one per known sensor
        }
    });
}

TEST(SystemBackendSelection, ToggleOnlyAndAddIncludeDisabledSensors)
{
    // Direct picks ignore the disabled mark that the select-all family respects. The expected
    // order of events matters for 99: the old selection of 3 is dropped although nothing replaces
    // it, and all eight table sensors are then signalled as unselected.
    BACKEND_ISOLATED({
        SystemBackend& b = SystemBackend::instance();
        fillTable(b);
        b.sensorSelectToggle(3);
        EXPECT_EQ(selection(b), (std::set<int>{3}));
        b.sensorSelectToggle(3);
        EXPECT_TRUE(selection(b).empty());

        b.selectSensorOnly(3);
        EXPECT_EQ(selection(b), (std::set<int>{3}));

        QSignalSpy published(&b, &SystemBackend::sensorSelected);
        b.selectSensorOnly(99); // not in the table: empty selection, everything published unselected
        EXPECT_TRUE(selection(b).empty());
        ASSERT_EQ(published.count(), 8);
        for (const auto& args : published)
            EXPECT_FALSE(args.at(1).toBool());

        b.addSensorToSelection(0, 0, 0);
        b.addSensorToSelection(1, 2, 3);
        EXPECT_EQ(selection(b), (std::set<int>{1, 76}));
    });
}

TEST(SystemBackendSelection, PublicationCoversOnlyTableSensors)
{
    // Table and selection are separate: erasing 76 from the table leaves it selected, while
    // signals go out for the seven remaining rows. Clearing the selection is silent, so code that
    // needs the indicators updated has to call emitSelectionState() itself.
    BACKEND_ISOLATED({
        SystemBackend& b = SystemBackend::instance();
        fillTable(b);
        b.selectAllSensors();
        Access::sensorTable(b).erase(76); // the device no longer reports it

        QSignalSpy published(&b, &SystemBackend::sensorSelected);
        b.emitSelectionState();
        EXPECT_TRUE(b.isSensorSelected(76));
        EXPECT_TRUE(b.getSelectedSensors().contains(76));
        EXPECT_EQ(published.count(), 7);
        for (const auto& args : published)
            EXPECT_NE(args.at(0).toInt(), 76);

        published.clear();
        b.clearSensorSelection();
        EXPECT_TRUE(b.getSelectedSensors().isEmpty());
        EXPECT_EQ(published.count(), 0); // indicators keep their last state
    });
}

TEST(SystemBackendSelection, DeselectErrorSensorsPublishesOnce)
{
    // The selection is set directly to a healthy sensor, one in the error state and one unknown
    // number. The count of 8 shows a single publication of the whole table, not one signal for the
    // removed sensor.
    BACKEND_ISOLATED({
        SystemBackend& b = SystemBackend::instance();
        LogCapture log("GUIBackend");
        fillTable(b);
        Access::selectedSensors(b) = {1, 7, 99};
        QSignalSpy published(&b, &SystemBackend::sensorSelected);
        b.deselectErrorSensors();
        EXPECT_EQ(selection(b), (std::set<int>{1, 99})); // 99 is not in the table and stays
        EXPECT_EQ(log.count("Deselect 7 due to error state"), 1);
        EXPECT_EQ(published.count(), 8);

        published.clear();
        b.deselectErrorSensors(); // nothing to remove: still published once
        EXPECT_EQ(published.count(), 8);
    });
}

TEST(SystemBackendSelection, SelectedTableFollowsTheSelectionOnRead)
{
    // The info model is filled by hand because fillTable() writes to the table alone. No event
    // loop runs between the selection changes and the row counts, so the selected model has to be
    // up to date when it is read.
    BACKEND_ISOLATED({
        SystemBackend& b = SystemBackend::instance();
        fillTable(b);
        for (const auto& [number, entry] : Access::sensorTable(b))
            b.getSensorInfoModel()->updateSensorStatus(static_cast<int>(number), entry);
        b.selectSensorOnly(5);
        EXPECT_EQ(b.getSensorInfoSelectedModel()->rowCount(), 1);
        b.sensorSelectToggle(6);
        EXPECT_EQ(b.getSensorInfoSelectedModel()->rowCount(), 2);
    });
}

TEST(SystemBackendSelection, IndicatorConversions)
{
    SystemBackend& b = SystemBackend::instance();
    // Four sockets to a card, counted from zero: 2 * 4 + 3 = 11. This conversion and the next are
    // pure arithmetic and need no system.
    EXPECT_EQ(b.analogIndicatorToSocket(2, 3), 11);
    EXPECT_EQ(b.hpiIndicatorToSocket(2, 3), 15);
    // Without a connected system the device conversions answer -1.
    if (!Access::system(b)) {
        // The device conversions depend on the cards that are fitted, so they need a system to
        // give a number.
        EXPECT_EQ(b.sensorIndicatorToSensorNum(0, 2, 3), -1);
        EXPECT_EQ(b.analogInIndicatorToNum(0, 0), -1);
        EXPECT_EQ(b.helmetIndicatorToNum(0, 0), -1);
    }
}

} // namespace
