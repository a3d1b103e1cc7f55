#include "app/ConfigSystem.h"
#include "app/HpiConfig.h"
#include "app/TriggerConfig.h"
#include "config/ConfigTestSupport.h"
#include "config/FakeSystem.h"
#include "data/LogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr auto kNow = std::chrono::nanoseconds::zero();
constexpr uint64_t kFirstChassis = 0x2A5F;

class ConfigSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        system = std::make_shared<FakeSystem>();
        system->setChassis({kFirstChassis});
        system->setSlot(0, 0, 9, 0x900); // peripheral driver: coil sockets 0..5
        system->setSlot(0, 1, 2, 0x201);
        system->setSlot(0, 2, 8, 0x802); // HPI driver: coil sockets 12..17
        system->setSlot(0, 3, 2, 0x203);
        system->setSlot(0, 4, 1, 0x104); // unknown card: not occupied
        system->coilSockets = {0, 1, 12, 13, 14};
        models.attach(hpi.getHpiConfigModel());
        models.attach(hpi.getHpiPositionModel());
        models.attach(triggers.getDigitalConfigModel());
        models.attach(triggers.getAnalogConfigModel());
        path = QString::fromStdString(std::string(getenv("HOME")) + "/.local/share/Vantrel/config/systems/2a5f.json");
        QDir systemsDir = QFileInfo(path).dir();
        if (systemsDir.exists())
            systemsDir.removeRecursively();
    }
    void TearDown() override { current.reset(); }

    // The chassis rebuild's calling order: save the previous object's edits,
    // construct, install (which releases the previous object), load, compare every
    // occupied slot, connect.
    bool rebuild()
    {
        if (current)
            current->saveIfDirty(kNow);
        auto fresh = std::make_shared<ConfigSystem>(system->chassisSerials(), &hpi, &triggers, system);
        current = fresh;
        const bool loaded = current->loadLocked();
        for (const auto& [chassis, slot, record] : system->occupiedSlots())
            current->checkSlotChanged(chassis, slot, record);
        current->connectConfigSignals();
        return loaded;
    }

    void writeFile(const std::string& text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    std::string readFile(const QString& filePath) const
    {
        QFile file(filePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<unreadable>";
    }
    QStringList badCopies() const { return QFileInfo(path).dir().entryList({"2a5f.json.bad-*"}, QDir::Files); }

    // A file written by the first connection, then adjusted by hand.
    std::string firstFile()
    {
        rebuild();
        current->saveIfDirty(kNow);
        current.reset();
        return readFile(path);
    }

    HpiConfig hpi;
    TriggerConfig triggers;
    ModelCheck models;
    std::shared_ptr<FakeSystem> system;
    std::shared_ptr<ConfigSystem> current;
    QString path;
};

const char* const kFirstFile = R"({
    "chassis": [
        {
            "serial_number": "0x0000000000002a5f",
            "slots": [
                {
                    "serial_number": "0x0000000000000900",
                    "slot_index": 0,
                    "slot_type": "PERIPH"
                },
                {
                    "serial_number": "0x0000000000000201",
                    "slot_index": 1,
                    "slot_type": "SENSOR"
                },
                {
                    "serial_number": "0x0000000000000802",
                    "slot_index": 2,
                    "slot_type": "HPI"
                },
                {
                    "serial_number": "0x0000000000000203",
                    "slot_index": 3,
                    "slot_type": "SENSOR"
                }
            ]
        }
    ],
    "hpi": {
        "hpi_positions": [],
        "hpi_scan_frequency": 23.0,
        "sensors_as_dig_points": false
    },
    "triggers": {
        "analog": [],
        "digital": []
    }
})";

TEST_F(ConfigSystemTest, FirstConnectionRecordsEveryOccupiedSlot)
{
    LogCapture capture;
    EXPECT_TRUE(rebuild());
    EXPECT_TRUE(current->isFileMissing());
    EXPECT_EQ(current->configFilePath(), path);
    EXPECT_EQ(capture.count("Config changed"), 4);
    EXPECT_EQ(capture.countContaining("ConfigSystem loading"), 0);
    EXPECT_TRUE(current->isDirty());
    EXPECT_FALSE(QFileInfo::exists(path));

    current->saveIfDirty(kNow);
    EXPECT_EQ(readFile(path), kFirstFile);
    EXPECT_FALSE(current->isDirty());

    // Reconnecting to the unchanged system changes nothing.
    capture.clear();
    EXPECT_TRUE(rebuild());
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"ConfigSystem loading: " + path.toStdString(),
                                                         "ConfigSystem load done"}));
    EXPECT_FALSE(current->isDirty());
}

TEST_F(ConfigSystemTest, ReplacedCardsAreRecorded)
{
    firstFile();
    system->setSlot(0, 1, 4, 0x201);
    system->setSlot(0, 3, 2, 0x2030);
    LogCapture capture;
    rebuild();
    EXPECT_EQ(capture.texts(),
              (std::vector<std::string>{"ConfigSystem loading: " + path.toStdString(), "ConfigSystem load done",
                                        "Type changed config: 2 model: 4", "Config changed", "Serial changed",
                                        "Config changed"}));
    EXPECT_TRUE(current->isDirty());
    const ConfigSystemSlot& slot = current->getChassisList().at(0).chassisSlots.at(1);
    EXPECT_EQ(slot.slotType, 4);
    EXPECT_EQ(slot.slotIndex, 1);
}

TEST_F(ConfigSystemTest, CoilNumbersOfHpiDrivingCards)
{
    rebuild();
    std::vector<std::tuple<int, int, int>> expected;
    for (int socket : {0, 1, 2, 3, 4, 5, 12, 13, 14, 15, 16, 17})
        expected.emplace_back(8, 0, socket);
    EXPECT_EQ(system->socketToNumberCalls, expected);
    ASSERT_EQ(system->namesCalls.size(), 2u);
    EXPECT_EQ(system->namesCalls.at(0).coils, (std::vector<int>{1, 2}));
    EXPECT_EQ(system->namesCalls.at(1).coils, (std::vector<int>{13, 14, 15}));
    ASSERT_EQ(hpi.hpiPositionList().size(), 5);
    EXPECT_TRUE(hpi.hasHpi());
    EXPECT_FALSE(hpi.anyPositionEnabled());
}

TEST_F(ConfigSystemTest, StoredPlacementsOfConnectedCoilsOnly)
{
    std::string text = firstFile();
    text.replace(text.find("\"hpi_positions\": []"), 19,
                 R"("hpi_positions": [{"number": 13, "position": "Nasion"}, {"number": 99, "position": "Cz"},
                    {"number": 13, "position": "LPA"}, {"number": 2, "position": "Chin"}])");
    writeFile(text);
    system->namesCalls.clear();
    rebuild();
    const auto placements = hpi.hpiPositionList();
    ASSERT_EQ(placements.size(), 5);
    EXPECT_EQ(placements.at(1).number, 2u);
    EXPECT_EQ(placements.at(1).position, "Chin");
    EXPECT_TRUE(placements.at(1).enabled);
    EXPECT_EQ(placements.at(2).number, 13u);
    EXPECT_EQ(placements.at(2).position, "Nasion"); // the first element of a number wins
    // The whole stored map goes to the device, the unconnected coil included.
    EXPECT_EQ(system->namesCalls.at(1).names,
              (std::map<int, std::string>{{2, "Chin"}, {13, "Nasion"}, {99, "Cz"}}));

    // Disabling a placement hands that coil alone to the device and marks the file.
    ASSERT_FALSE(current->isDirty());
    system->namesCalls.clear();
    hpi.hpiPositionSetEnabled(2, false);
    EXPECT_TRUE(current->isDirty());
    ASSERT_FALSE(system->namesCalls.empty());
    EXPECT_EQ(system->namesCalls.front().coils, (std::vector<int>{13}));
    EXPECT_EQ(system->namesCalls.front().names.count(13), 0u);
    EXPECT_EQ(current->getHpiPositionNames().count(13), 0u);

    current->saveIfDirty(kNow);
    const std::string written = readFile(path);
    EXPECT_NE(written.find(R"("number": 2,)"), std::string::npos);
    EXPECT_EQ(written.find(R"("number": 99,)"), std::string::npos);
    EXPECT_EQ(written.find(R"("number": 13,)"), std::string::npos);
}

TEST_F(ConfigSystemTest, TriggersAreStoredAndRenumberedAnalogFirst)
{
    rebuild();
    triggers.addTriggerConfigDigital();
    triggers.updateTriggerConfigDigital(0, "Xor", 2, 4, 0xF);
    triggers.addTriggerConfigDigital(); // never confirmed: not written
    triggers.addTriggerConfigAnalog();
    triggers.updateTriggerConfigAnalog(0, "Level", 1, false, -0.5);
    hpi.hpiConfigUpdateFrequency(31.0);
    hpi.setUseSensorsAsDigPoints(true);
    current->saveIfDirty(kNow);

    const std::string written = readFile(path);
    EXPECT_NE(written.find(R"("triggers": {
        "analog": [
            {
                "greaterThan": false,
                "identNum": 1,
                "name": "Level",
                "thresh": -0.5
            }
        ],
        "digital": [
            {
                "conf": "XOR",
                "identNum": 2,
                "mask": 15,
                "name": "Xor"
            }
        ]
    })"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find(R"("hpi_scan_frequency": 31.0,)"), std::string::npos);
    EXPECT_NE(written.find(R"("sensors_as_dig_points": true)"), std::string::npos);

    rebuild();
    ASSERT_EQ(triggers.analogConfigList().size(), 1);
    ASSERT_EQ(triggers.digitalConfigList().size(), 1);
    EXPECT_EQ(triggers.analogConfigList().at(0).triggerNumber, 1u);
    EXPECT_EQ(triggers.digitalConfigList().at(0).triggerNumber, 2u);
    EXPECT_EQ(triggers.digitalConfigList().at(0).condition, 4);
    EXPECT_EQ(hpi.hpiFrequency(), 31.0);
    EXPECT_TRUE(hpi.getUseSensorsAsDigPoints());
    EXPECT_FALSE(current->isDirty());
}

TEST_F(ConfigSystemTest, ConditionTexts)
{
    std::string text = firstFile();
    text.replace(text.find("\"digital\": []"), 13, R"("digital": [
        {"conf": null, "identNum": 1, "mask": 1, "name": "n"},
        {"conf": "xor", "identNum": 1, "mask": 4294967295, "name": "l"},
        {"conf": 3, "identNum": 1, "mask": 1, "name": "o"}])");
    writeFile(text);
    rebuild();
    const auto& digital = triggers.digitalConfigList();
    ASSERT_EQ(digital.size(), 3);
    EXPECT_EQ(digital.at(0).condition, 5);
    EXPECT_EQ(digital.at(1).condition, 0);
    EXPECT_EQ(digital.at(1).mask, 0xFFFFFFFFu);
    EXPECT_EQ(digital.at(2).condition, 0);

    // Condition 5 is written back as null.
    triggers.updateTriggerConfigDigital(2, "o", 1, 7, 1); // outside the table: "BIT"
    current->saveIfDirty(kNow);
    const std::string written = readFile(path);
    // null for 5; "BIT" for the lower-case text read as 0 and for 7.
    const auto count = [&](const std::string& part) {
        int n = 0;
        for (auto at = written.find(part); at != std::string::npos; at = written.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(R"("conf": null,)"), 1);
    EXPECT_EQ(count(R"("conf": "BIT",)"), 2);
}

TEST_F(ConfigSystemTest, DigitalTriggersWithoutAnalogList)
{
    std::string text = firstFile();
    text.replace(text.find("\"analog\": [],"), 13, "");
    text.replace(text.find("\"digital\": []"), 13,
                 R"("digital": [{"conf": "AND", "identNum": 3, "mask": 6, "name": "d"}])");
    writeFile(text);
    EXPECT_TRUE(rebuild());
    ASSERT_EQ(triggers.digitalConfigList().size(), 1);
    EXPECT_EQ(triggers.digitalConfigList().at(0).name, "d");
}

TEST_F(ConfigSystemTest, SerialTextsAndSlotIndexes)
{
    const std::string slotList = R"([
        {"serial_number": "0x111", "slot_index": 1, "slot_type": "SENSOR"},
        {"serial_number": "0x201", "slot_index": 1, "slot_type": "SENSOR"},
        {"serial_number": "0x5", "slot_index": 16, "slot_type": "SENSOR"},
        {"serial_number": "0x6", "slot_index": -1, "slot_type": "SENSOR"},
        {"serial_number": "0xzz", "slot_index": "ignored"},
        null,
        {"serial_number": "900", "slot_index": 0, "slot_type": "PERIPH"},
        {"serial_number": "0X802", "slot_index": 2, "slot_type": "HPI"},
        {"serial_number": "0x0000000000000203", "slot_index": 3.0, "slot_type": "SENSOR"}])";
    for (const char* chassisSerial : {"0X2A5F", "0x2a5f", "2a5f", "2A5Fgarbage"}) {
        writeFile(std::string(R"({"chassis": [{"serial_number": ")") + chassisSerial + R"(", "slots": )" + slotList
                  + "}]}");
        LogCapture capture;
        EXPECT_TRUE(rebuild()) << chassisSerial;
        EXPECT_EQ(capture.count("Config changed"), 0) << chassisSerial;
        EXPECT_EQ(current->getChassisList().at(0).chassisSlots.at(15).slotIndex, -1);
    }
}

TEST_F(ConfigSystemTest, ForeignFilesAreKeptAndReplaced)
{
    const std::string original = firstFile();
    const std::string otherChassis = R"({"serial_number": "0x77", "slots": []})";
    const std::string thisChassis = R"({"serial_number": "0x2a5f", "slots": []})";
    struct Case {
        const char* tag;
        std::string text;
        std::string warning;
    };
    const Case cases[] = {
        {"count", R"({"chassis": [)" + thisChassis + ", " + otherChassis + "]}",
         "ConfigSystem number of chassis 2 doesn't match expected 1"},
        {"serial", R"({"chassis": [)" + otherChassis + "]}", "ConfigSystem chassis serial mismatch"},
        {"no serial digits", R"({"chassis": [{"serial_number": "0x", "slots": []}]})",
         "ConfigSystem chassis serial mismatch"},
    };
    for (const auto& c : cases) {
        QDir(QFileInfo(path).path()).removeRecursively();
        writeFile(c.text.substr(0, c.text.size() - 1)
                  + R"(, "triggers": {"analog": [{"greaterThan": true, "identNum": 1, "name": "keep", "thresh": 1}]}})");
        LogCapture capture;
        EXPECT_FALSE(rebuild()) << c.tag;
        EXPECT_EQ(capture.count(c.warning), 1) << c.tag;
        EXPECT_TRUE(triggers.analogConfigList().isEmpty()) << c.tag;
        // Every connected card counts as changed; the save keeps the file first.
        EXPECT_EQ(capture.count("Type changed config: 0 model: 2"), 2) << c.tag;
        current->saveIfDirty(kNow);
        const QStringList copies = badCopies();
        ASSERT_EQ(copies.size(), 1) << c.tag;
        EXPECT_TRUE(QRegularExpression(R"(^2a5f\.json\.bad-\d{8}T\d{6}$)").match(copies.at(0)).hasMatch());
        EXPECT_NE(readFile(QFileInfo(path).dir().filePath(copies.at(0))).find("keep"), std::string::npos);
        EXPECT_EQ(readFile(path), original) << c.tag;
    }

    // Two chassis listed in the other order.
    system->setChassis({kFirstChassis, 0x77});
    system->setSlot(0, 1, 2, 0x201);
    QDir(QFileInfo(path).path()).removeRecursively();
    writeFile(R"({"chassis": [)" + otherChassis + ", " + thisChassis + "]}");
    LogCapture capture;
    EXPECT_FALSE(rebuild());
    EXPECT_EQ(capture.count("ConfigSystem chassis serial mismatch"), 1);
}

TEST_F(ConfigSystemTest, BrokenFilesAreTreatedAsParseErrors)
{
    const std::string good = firstFile();
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string hpiPositions = R"("hpi_positions": [])";
    const std::string analog = R"("analog": [])";
    const std::string digital = R"("digital": [])";
    const std::string analogOk = R"({"greaterThan": true, "identNum": 1, "name": "a", "thresh": 1})";
    const std::string digitalOk = R"({"conf": "BIT", "identNum": 1, "mask": 1, "name": "d"})";
    struct Case {
        const char* tag;
        std::string text;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"garbage", "{"},
        {"comment", "// x\n{}"},
        {"number overflow", R"({"x": 1e999})"},
        {"chassis object", R"({"chassis": {}})"},
        {"chassis element number", R"({"chassis": [1]})"},
        {"slots missing", R"({"chassis": [{"serial_number": "0x2a5f"}]})"},
        {"slots object", R"({"chassis": [{"serial_number": "0x2a5f", "slots": {}}]})"},
        {"chassis serial number", R"({"chassis": [{"serial_number": 10847, "slots": []}]})"},
        {"slot element text", R"({"chassis": [{"serial_number": "0x2a5f", "slots": ["x"]}]})"},
        {"slot_type missing", R"({"chassis": [{"serial_number": "0x2a5f", "slots": [{"serial_number": "0x1",
            "slot_index": 1}]}]})"},
        {"slot_index text", R"({"chassis": [{"serial_number": "0x2a5f", "slots": [{"serial_number": "0x1",
            "slot_index": "1", "slot_type": "SENSOR"}]}]})"},
        {"slot_index beyond int", R"({"chassis": [{"serial_number": "0x2a5f", "slots": [{"serial_number": "0x1",
            "slot_index": 4294967297, "slot_type": "SENSOR"}]}]})"},
        {"frequency text", edited(R"("hpi_scan_frequency": 23.0)", R"("hpi_scan_frequency": "23")")},
        {"frequency boolean", edited(R"("hpi_scan_frequency": 23.0)", R"("hpi_scan_frequency": true)")},
        {"flag number", edited(R"("sensors_as_dig_points": false)", R"("sensors_as_dig_points": 0)")},
        {"position missing", edited(hpiPositions, R"("hpi_positions": [{"number": 13}])")},
        {"number beyond int", edited(hpiPositions, R"("hpi_positions": [{"number": 3000000000, "position": "x"}])")},
        {"name number", edited(analog, R"("analog": [{"greaterThan": true, "identNum": 1, "name": 5, "thresh": 1}])")},
        {"thresh text",
         edited(analog, R"("analog": [{"greaterThan": true, "identNum": 1, "name": "a", "thresh": "1"}])")},
        {"greaterThan missing", edited(analog, R"("analog": [{"identNum": 1, "name": "a", "thresh": 1}])")},
        {"identNum beyond int",
         edited(analog, R"("analog": [{"greaterThan": true, "identNum": 1e12, "name": "a", "thresh": 1}])")},
        {"analog element null", edited(analog, R"("analog": [)" + analogOk + ", null]")},
        {"mask negative", edited(digital, R"("digital": [{"conf": "BIT", "identNum": 1, "mask": -1, "name": "d"}])")},
        {"mask beyond 32 bits",
         edited(digital, R"("digital": [{"conf": "BIT", "identNum": 1, "mask": 4294967296, "name": "d"}])")},
        {"conf missing", edited(digital, R"("digital": [)" + digitalOk + R"(, {"identNum": 1, "mask": 1, "name": "d"}])")},
    };
    for (const auto& c : cases) {
        QDir(QFileInfo(path).path()).removeRecursively();
        writeFile(c.text);
        // A good analog trigger before the fault must not be half-applied.
        LogCapture capture;
        EXPECT_FALSE(rebuild()) << c.tag;
        EXPECT_EQ(capture.count("ConfigSystem parse error"), 1) << c.tag;
        EXPECT_TRUE(triggers.analogConfigList().isEmpty()) << c.tag;
        EXPECT_TRUE(triggers.digitalConfigList().isEmpty()) << c.tag;
        EXPECT_EQ(hpi.hpiFrequency(), 23.0) << c.tag;
        EXPECT_TRUE(current->getHpiPositionNames().empty()) << c.tag;
        EXPECT_EQ(capture.count("Config changed"), 4) << c.tag;
        current->saveIfDirty(kNow);
        ASSERT_EQ(badCopies().size(), 1) << c.tag;
        EXPECT_EQ(readFile(QFileInfo(path).dir().filePath(badCopies().at(0))), c.text) << c.tag;
        EXPECT_EQ(readFile(path), good) << c.tag;
    }
}

TEST_F(ConfigSystemTest, NullSlotElementsAreSkipped)
{
    std::string text = firstFile();
    // The writer records a slot of card type 1 or less as null.
    text.replace(text.find(R"("slots": [)"), 10, R"("slots": [null, )");
    writeFile(text);
    LogCapture capture;
    EXPECT_TRUE(rebuild());
    EXPECT_EQ(capture.count("Config changed"), 0);
}

TEST_F(ConfigSystemTest, NonObjectDocumentTakesNothing)
{
    writeFile("[1, 2]");
    LogCapture capture;
    EXPECT_TRUE(rebuild());
    EXPECT_EQ(capture.count("ConfigSystem load done"), 1);
    EXPECT_EQ(capture.count("Type changed config: 0 model: 2"), 2);
}

TEST_F(ConfigSystemTest, EditBeforeASecondConfigurationIsKept)
{
    firstFile();
    rebuild();
    triggers.addTriggerConfigAnalog();
    triggers.updateTriggerConfigAnalog(0, "late", 2, true, 0.1);
    ASSERT_TRUE(current->isDirty());
    // The next chassis configuration arrives before any periodic save.
    rebuild();
    ASSERT_EQ(triggers.analogConfigList().size(), 1);
    EXPECT_EQ(triggers.analogConfigList().at(0).name, "late");
    EXPECT_EQ(triggers.analogConfigList().at(0).triggerNumber, 1u);
}

TEST_F(ConfigSystemTest, ReleaseResetsTheSharedSettings)
{
    firstFile();
    rebuild();
    triggers.addTriggerConfigDigital();
    triggers.updateTriggerConfigDigital(0, "d", 1, 0, 1);
    hpi.hpiConfigUpdateFrequency(40.0);
    current.reset();
    EXPECT_TRUE(triggers.digitalConfigList().isEmpty());
    EXPECT_EQ(hpi.hpiFrequency(), 23.0);
    EXPECT_TRUE(hpi.hpiPositionList().isEmpty());
    // Released objects follow no signal any more.
    triggers.addTriggerConfigDigital();
    triggers.updateTriggerConfigDigital(0, "d", 1, 0, 1);
}

TEST_F(ConfigSystemTest, ChangeSignalsMarkTheFile)
{
    firstFile();
    rebuild();
    triggers.addTriggerConfigDigital();
    triggers.addTriggerConfigAnalog();
    EXPECT_FALSE(current->isDirty()) << "adding a row is no change";
    const std::function<void()> edits[] = {
        [&] { triggers.updateTriggerConfigDigital(0, "d", 1, 0, 1); },
        [&] { triggers.updateTriggerConfigAnalog(0, "a", 1, true, 1.0); },
        [&] { triggers.removeTriggerConfigDigital(0); },
        [&] { triggers.removeTriggerConfigAnalog(0); },
        [&] { hpi.hpiConfigUpdateFrequency(12.0); },
        [&] { hpi.setUseSensorsAsDigPoints(true); },
        [&] { hpi.hpiPositionSetEnabled(0, true); },
    };
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        current->saveIfDirty(kNow);
        ASSERT_FALSE(current->isDirty()) << i;
        edits[i]();
        EXPECT_TRUE(current->isDirty()) << i;
    }
}

TEST_F(ConfigSystemTest, FailedSaveStaysDirtyAndIsRetried)
{
    rebuild();
    ASSERT_TRUE(QDir().mkpath(path));
    LogCapture capture;
    current->saveIfDirty(kNow);
    current->saveIfDirty(kNow);
    EXPECT_TRUE(current->isDirty());
    EXPECT_EQ(capture.count("ConfigSystem failed to save " + path.toStdString()), 1);
    ASSERT_TRUE(QDir(path).removeRecursively());
    current->saveIfDirty(kNow);
    EXPECT_FALSE(current->isDirty());
    EXPECT_EQ(readFile(path), kFirstFile);
}

TEST(ConfigSystemNoChassisTest, NoPathNoFile)
{
    HpiConfig hpi;
    TriggerConfig triggers;
    ConfigSystem config({}, &hpi, &triggers, nullptr);
    EXPECT_TRUE(config.configFilePath().isEmpty());
    EXPECT_FALSE(config.loadLocked());
    EXPECT_FALSE(config.save());
    Vantrel::SlotInfo slot;
    slot.cardType = 2;
    EXPECT_FALSE(config.checkSlotChanged(0, 0, slot));
}

} // namespace
