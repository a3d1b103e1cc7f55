// Sensors re-plugged on the helmet between selecting it and localising: the
// localisation's location table disagrees with the helmet's, and the event log and
// the 2D helmet view follow the sensors to their new places.

#include "backend/BackendTestSupport.h"

#include <map>

namespace {

using namespace backend_test;

// Drives the backend through connection, start, initialisation and helmet choice, fires two
// scripted plug moves with one library request, then localises. The 2D model is flattened into a
// map of TwoDRow by location name, taken before the moves, after them and after the localisation.
// Between the first two the map must not change, although the library already reports the new
// places. The steps poll one shared backend instance, so their order matters.
struct TwoDRow {
    int sensor = -1;
    QString serial;
    bool stale = false;

    // Memberwise equality lets two whole maps be compared at once, and lets a default TwoDRow
    // stand for a location with no sensor.
    bool operator==(const TwoDRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TwoDRow& r)
{
    return out << "{" << r.sensor << ", \"" << r.serial.toStdString() << "\", " << (r.stale ? "stale" : "fresh") << "}";
}

// Keyed by location name so that a snapshot does not depend on row order; if two rows shared a
// name, the later one would replace the earlier.
std::map<QString, TwoDRow> twoDRows(TwoDViewModel* model)
{
    std::map<QString, TwoDRow> rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex i = model->index(row);
        rows[model->data(i, TwoDViewModel::LocationNameRole).toString()]
            = {model->data(i, TwoDViewModel::SensorNumberRole).toInt(),
                model->data(i, TwoDViewModel::SerialNumberRole).toString(),
                model->data(i, TwoDViewModel::WasLocalizedRole).toBool()};
    }
    return rows;
}

bool logHasEvent(SystemBackend& b, const QString& text)
{
    return eventLogMessages(b).contains(text);
}

// An empty table counts as not there yet: all_of is true for an empty range, and a wait would
// otherwise end before the sensors arrived.
bool everySensorHasStatus(SystemBackend& b, int status)
{
    const auto& table = Access::sensorTable(b);
    return !table.empty()
        && std::all_of(table.begin(), table.end(), [status](const auto& e) { return e.second.statusCode == status; });
}

// Sensor 1 (000010) goes from F1 to the free F2; sensor 3 (000003) from RT1 to C1,
// pulling out sensor 4 (000004), which held C1.
TEST(SensorMoved, LocalisationAfterSensorsWereReplugged)
{
    BACKEND_ISOLATED({
        Scenario scenario("../sensors/scenarios/sensor_road.json", [](nlohmann::json& config) {
            auto& system = config["systems"][0];
            // With the scenario's scripted failures removed, one initialisation and one
            // localisation are enough.
            system["failures"] = nlohmann::json::array();
            // Both moves hang on SetFullcal, so the test picks the moment by calling it after the
            // first snapshot. F2 is free, which gives a move line alone; C1 has an occupant, which
            // gives a change line as well as a move line.
            system["events"] = {
                {{"kind", "sensor_moved"}, {"on_request", "SetFullcal"}, {"sensor", 1}, {"location", "F2"}},
                {{"kind", "sensor_moved"}, {"on_request", "SetFullcal"}, {"at_s", 0.1}, {"sensor", 3},
                    {"location", "C1"}},
            };
        });
        SystemBackend& b = SystemBackend::instance();
        b.init();
        b.startDiscovery();
        ASSERT_TRUE(b.performConnect(QStringLiteral("SensorRoad"), QStringLiteral("127.0.0.5")));
        ASSERT_TRUE(waitFor(
            [&] { return b.getGuiMode() == GuiModeClass::GUI_MODE_CONNECTED && b.getNumSensorsAvailable() == 12; }));
        b.selectAllSensors();
        b.startSensors();
        ASSERT_TRUE(waitFor([&] { return everySensorHasStatus(b, 3); }));
        b.initalizeSensors();
        ASSERT_TRUE(waitFor([&] { return everySensorHasStatus(b, 5) && !b.getInitializationActive(); }));

        b.selectHelmet(QStringLiteral("H64 (Slot 4)"));
        TwoDViewModel* twoD = b.getTwoDViewModel();
        const auto before = twoDRows(twoD);
        ASSERT_EQ(before.at("F1"), (TwoDRow{1, "000010", true}));
        ASSERT_EQ(before.at("RT1"), (TwoDRow{3, "000003", true}));
        ASSERT_EQ(before.at("C1"), (TwoDRow{4, "000004", true}));
        ASSERT_EQ(before.at("F2"), TwoDRow{});

        const uint64_t helmet = Access::system(b)->GetHelmetSerial(4);
        Access::system(b)->SetFullcal(false);
        ASSERT_TRUE(waitFor([&] {
            const auto locations = Access::system(b)->GetSensorLocations(helmet);
            // C1 was occupied from the start, so its presence proves nothing; its sensor number
            // has to turn from 4 to 3. The count checks come first because at would throw for a
            // missing key.
            return locations.count("F2") && locations.count("C1") && locations.at("C1").sensorNumber == 3;
        }));
        EXPECT_EQ(twoDRows(twoD), before) << "the helmet view waits for a localisation";

        b.localizeSensors();
        ASSERT_TRUE(waitFor([&] { return !b.getLocalizationActive() && logHasEvent(b, "Sensor localization complete"); }));
        EXPECT_EQ(b.getNumSensorsLocalized(), 10);

        QStringList placementLines;
        for (const QString& line : eventLogMessages(b))
            if (line.contains(QStringLiteral(" moved from ")) || line.startsWith(QStringLiteral("Sensor at ")))
                placementLines.append(line);
        EXPECT_EQ(placementLines, (QStringList{"Sensor at C1 changed from 000004 to 000003",
                                      "Sensor 000010 moved from F1 to F2", "Sensor 000003 moved from RT1 to C1"}));

        auto expected = before;
        for (auto& [location, row] : expected)
            row.stale = row.sensor >= 0 ? false : row.stale;
        expected["F1"] = TwoDRow{};
        expected["RT1"] = TwoDRow{};
        expected["F2"] = {1, "000010", false};
        expected["C1"] = {3, "000003", false};
        EXPECT_EQ(twoDRows(twoD), expected);
        EXPECT_EQ(twoD->placedSensorNumbers(), (std::set<int>{1, 2, 3, 5, 6, 7, 8, 9, 10, 11}));
        const LocalizedSensorInfoMap positions = b.sensorPositionList();
        EXPECT_EQ(positions.count("F1"), 0u);
        EXPECT_EQ(positions.count("F2"), 1u);
        EXPECT_EQ(positions.count("RT1"), 0u);
    });
}

} // namespace
