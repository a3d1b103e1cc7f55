/*
 * Checks how ConfigSystem reads, compares and writes the JSON file of one system, using a
 * simulated system for the hardware and real HpiConfig and TriggerConfig objects for the settings.
 * Control runs from a scenario through connect(), which waits for the chassis configuration, to
 * rebuild(), which creates a ConfigSystem, loads the file and compares the stored slots with the
 * connected cards. Tests then edit the shared settings or the file text, save, and look at the
 * file, the log texts or the device requests. The settings objects outlive each ConfigSystem, so a
 * value seen after a second rebuild() has gone through the file. The order of calls inside
 * rebuild() matters and is part of what is tested.
 */
#include "app/ConfigSystem.h"
#include "app/HpiConfig.h"
#include "app/TriggerConfig.h"
#include "config/ConfigTestSupport.h"
#include "config/DamagedInput.h"
#include "data/LogCapture.h"
#include "vantrel/SimTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

namespace {

// Time handed to the saveIfDirty calls. It never advances, so no expectation here depends on time
// passing between two saves.
constexpr auto kNow = std::chrono::nanoseconds::zero();
constexpr const char* kAddress = "127.0.0.2";

// The simulated two-chassis system (first chassis 0x2A5F): chassis 0 holds a peripheral
// driver in slot 0 (coils 1-6), sensor cards in slots 1 and 3, the HPI card in slot 2
// (coils 7-12), an unknown card in slot 4 and AI, DI, helmet driver and AO cards in
// slots 5-8; chassis 1 (0x2A60) holds two sensor cards, a DO and an AI card.
class ConfigSystemTest : public ::testing::Test {
protected:
    // A fatal failure in here, also one inside connect(), makes GoogleTest skip the test body, so
    // tests can rely on a running system.
    void SetUp() override
    {
        // The models are attached while still untouched, so the checkers follow each row change
        // from the first rebuild on.
        models.attach(hpi.getHpiConfigModel());
        models.attach(hpi.getHpiPositionModel());
        models.attach(triggers.getDigitalConfigModel());
        models.attach(triggers.getAnalogConfigModel());
        // The file is named after the serial of the first chassis in lower-case hex: 0x2A5F gives
        // 2a5f.json. HOME must be set, as a std::string cannot be built from a null pointer.
        path = QString::fromStdString(std::string(getenv("HOME")) + "/.local/share/Vantrel/config/systems/2a5f.json");
        QDir systemsDir = QFileInfo(path).dir();
        // Each test starts without a configuration file or kept copies. This deletes the whole
        // directory below HOME, so HOME must not point to a place whose systems directory matters.
        if (systemsDir.exists())
            systemsDir.removeRecursively();
        scenarioDir = vantrel_test::TempDir();
        connect(vantrel_test::Scenario("two-chassis.json"));
    }
    void TearDown() override
    {
        // The configuration object goes first, while the settings and the system it was given
        // still exist.
        current.reset();
        disconnect();
        // With an error code the removal reports a failure instead of throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(scenarioDir, ec);
    }

    // A session with the scenario, its request log with the numbering calls in it.
    void connect(nlohmann::json scenario)
    {
        // Lets a test call connect() again with a changed scenario. On the first call there is
        // nothing to close and this only clears an empty event list.
        disconnect();
        scenario["speed"] = 50;
        scenario["request_log"] = requestLogPath();
        scenario["request_log_numbering"] = true;
        // Held in a member because it has to last as long as the connection; disconnect() drops it
        // after the manager.
        file = std::make_unique<vantrel_test::ConfigFile>(scenario.dump());
        manager = std::make_unique<Vantrel::VantrelMgr>();
        system = manager->GetSystem(kAddress);
        // The ASSERT macros return from connect() alone and need a function returning void, which
        // is why nothing is handed back to the caller.
        ASSERT_TRUE(system);
        // Registered before Start() so that an early event cannot be missed.
        system->RegisterCallbackHandler(&handler);
        ASSERT_TRUE(system->Start());
        // rebuild() reads the system configuration without waiting, so the chassis data must have
        // arrived by the time this returns.
        ASSERT_TRUE(handler.WaitForEvent("HaveChassisConfig"));
    }
    // Undoes connect() in reverse order and may be called with nothing connected. The handler is
    // withdrawn before the connection is closed, then system, manager and scenario file are
    // released.
    void disconnect()
    {
        if (system) {
            system->RegisterCallbackHandler(nullptr);
            system->Disconnect();
        }
        system.reset();
        manager.reset();
        file.reset();
        // Events can be recorded from another thread, hence the lock. A leftover HaveChassisConfig
        // must not stand for the event of the next connection.
        std::lock_guard lock(handler.m);
        handler.events.clear();
    }
    std::string requestLogPath() const { return (scenarioDir / "requests.jsonl").string(); }
    // The operations called from now on, as the request log shows them.
    std::function<std::vector<vantrel_test::Request>(const std::string&)> requestsFromNow()
    {
        // Remembers only how many entries the log has now. With 40 entries, the returned function
        // looks at index 40 and up.
        const size_t before = vantrel_test::ReadRequestLog(requestLogPath()).size();
        // The log is read again on each call, so one function can be asked about several
        // operations, and also after further requests were made. It captures the fixture and must
        // not outlive it.
        return [this, before](const std::string& op) {
            std::vector<vantrel_test::Request> found;
            const auto all = vantrel_test::ReadRequestLog(requestLogPath());
            for (size_t i = before; i < all.size(); ++i)
                if (all[i].op == op)
                    found.push_back(all[i]);
            // Matches keep the order of the log, which lets callers compare sequences of requests.
            return found;
        };
    }

    // The chassis rebuild's calling order: save the previous object's edits,
    // construct, install (which releases the previous object), load, compare every
    // occupied slot, connect.
    bool rebuild()
    {
        // Must come before the load below, since both objects use the same file: an unsaved edit
        // would otherwise be lost. The first rebuild of a test has no previous object.
        if (current)
            current->saveIfDirty(kNow);
        const auto config = system->GetSystemConfig();
        EXPECT_TRUE(config);
        std::vector<uint64_t> serials;
        for (const auto& chassis : config->chassis)
            serials.push_back(chassis.serial);
        // The previous object still exists at this point; it is released by the assignment that
        // follows.
        auto fresh = std::make_shared<ConfigSystem>(serials, &hpi, &triggers, system);
        // Releasing the previous object resets the shared HPI and trigger settings. Loading before
        // this line would have the freshly loaded values wiped again.
        current = fresh;
        // The result is kept for the caller, but a failed load does not end the rebuild: the slots
        // are still compared, so that the cards get recorded.
        const bool loaded = current->loadLocked();
        // Chassis and slots are addressed by their position in the system configuration, in the
        // order in which the serials were collected above.
        for (std::size_t c = 0; c < config->chassis.size(); ++c) {
            const auto& slots = config->chassis[c].slots;
            for (std::size_t s = 0; s < slots.size(); ++s)
                if (slots[s].cardType > 1)
                    current->checkSlotChanged(static_cast<unsigned>(c), static_cast<unsigned>(s), slots[s]);
        }
        // Connected last, so that changes made to the shared settings by the load do not count as
        // edits and leave the file marked dirty.
        current->connectConfigSignals();
        return loaded;
    }

    // Replaces the whole file and creates the directory if needed. The QFile is closed on return,
    // so a following rebuild() sees the complete text.
    void writeFile(const std::string& text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    // An unopenable file gives a marker text rather than an empty string. Otherwise a missing file
    // would compare equal to an empty one, which is one of the broken inputs tested below.
    std::string readFile(const QString& filePath) const
    {
        QFile file(filePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<unreadable>";
    }
    // Returns bare file names; callers join them with the directory before reading.
    QStringList badCopies() const { return QFileInfo(path).dir().entryList({"2a5f.json.bad-*"}, QDir::Files); }

    // A file written by the first connection, then adjusted by hand.
    std::string firstFile()
    {
        // Relies on there being no file yet, so the result lists the connected cards and default
        // settings only.
        rebuild();
        current->saveIfDirty(kNow);
        // Without this the next rebuild() would first ask this object to save, and the test's
        // hand-edited file would depend on it being clean. It also puts the shared settings back
        // to their defaults.
        current.reset();
        return readFile(path);
    }

    HpiConfig hpi;
    TriggerConfig triggers;
    // Declared after hpi and triggers and therefore destroyed before them: its destructor compares
    // row counts with their models, which must still exist.
    ModelCheck models;
    std::filesystem::path scenarioDir;
    std::unique_ptr<vantrel_test::ConfigFile> file;
    std::unique_ptr<Vantrel::VantrelMgr> manager;
    // The system holds only a pointer to it, which disconnect() takes back in TearDown before the
    // members are destroyed.
    vantrel_test::RecordingHandler handler;
    std::shared_ptr<Vantrel::System> system;
    // Null until the first rebuild(). The fixture keeps the only lasting reference, so a reset or
    // a new assignment releases the object.
    std::shared_ptr<ConfigSystem> current;
    QString path;
};

// Part of the expected file: one slot object.
std::string slotObject(uint64_t serial, int index, const char* type)
{
    // Two characters for 0x, sixteen hex digits and the terminating zero make 19. Serial 0x900
    // becomes 0x0000000000000900.
    char serialText[19];
    std::snprintf(serialText, sizeof serialText, "0x%016llx", static_cast<unsigned long long>(serial));
    // Spaces and line breaks are compared byte for byte with the written file. The separator after
    // the object is left to chassisObject().
    return std::string("                {\n                    \"serial_number\": \"") + serialText
        + "\",\n                    \"slot_index\": " + std::to_string(index)
        + ",\n                    \"slot_type\": \"" + type + "\"\n                }";
}

// Takes the serial as finished text, unlike slotObject(), and wraps slot objects that are already
// formatted.
std::string chassisObject(const char* serial, const std::vector<std::string>& slots)
{
    std::string text = std::string("        {\n            \"serial_number\": \"") + serial + "\",\n            \"slots\": [\n";
    // A comma follows each slot but the last: of eight slots the first seven get one, as JSON
    // allows no trailing comma.
    for (std::size_t i = 0; i < slots.size(); ++i)
        text += slots[i] + (i + 1 < slots.size() ? ",\n" : "\n");
    return text + "            ]\n        }";
}

// What the first connection writes: every occupied slot, no placements, no triggers.
const std::string kFirstFile = "{\n    \"chassis\": [\n"
    + chassisObject("0x0000000000002a5f",
        {slotObject(0x900, 0, "PERIPH"), slotObject(0x201, 1, "SENSOR"), slotObject(0x802, 2, "HPI"),
            slotObject(0x203, 3, "SENSOR"), slotObject(0x405, 5, "ANALOG_INPUT"), slotObject(0x606, 6, "DIGITAL_INPUT"),
            slotObject(0x307, 7, "HELMET_DRIVER"), slotObject(0x508, 8, "ANALOG_OUTPUT")})
    + ",\n"
    + chassisObject("0x0000000000002a60",
        {slotObject(0x1201, 0, "SENSOR"), slotObject(0x1202, 1, "SENSOR"), slotObject(0x1703, 2, "DIGITAL_OUTPUT"),
            slotObject(0x1404, 3, "ANALOG_INPUT")})
    + R"(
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

// Eight slots in the first chassis and four in the second, as listed in kFirstFile. The unknown
// card in slot 4 is not recorded and does not count.
constexpr int kOccupiedSlots = 12;
// Serials 0x201, 0x203, 0x1201 and 0x1202. With nothing stored for them, each logs a type change
// from 0 to 2, which makes this the expected count after an unusable file.
constexpr int kSensorCards = 4;

TEST_F(ConfigSystemTest, FirstConnectionRecordsEveryOccupiedSlot)
{
    LogCapture capture;
    // A missing file is not a failed load: the result is true and isFileMissing() tells the two
    // cases apart.
    EXPECT_TRUE(rebuild());
    EXPECT_TRUE(current->isFileMissing());
    EXPECT_EQ(current->configFilePath(), path);
    EXPECT_EQ(capture.count("Config changed"), kOccupiedSlots);
    // With no file there is nothing to announce, so the loading message must be absent.
    EXPECT_EQ(capture.countContaining("ConfigSystem loading"), 0);
    EXPECT_TRUE(current->isDirty());
    // Recording the cards changes memory only; the disk is not touched before a save.
    EXPECT_FALSE(QFileInfo::exists(path));

    current->saveIfDirty(kNow);
    EXPECT_EQ(readFile(path), kFirstFile);
    EXPECT_FALSE(current->isDirty());

    // Reconnecting to the unchanged system changes nothing.
    capture.clear();
    // The object is clean here, so the save inside rebuild() has nothing to do. Comparing the
    // complete list of texts proves that no slot was reported.
    EXPECT_TRUE(rebuild());
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"ConfigSystem loading: " + path.toStdString(),
                                                         "ConfigSystem load done"}));
    EXPECT_FALSE(current->isDirty());
}

TEST_F(ConfigSystemTest, ReplacedCardsAreRecorded)
{
    firstFile();
    // The same system with the card in slot 1 replaced by another type and the one in slot 3
    // by another sensor card.
    auto changed = vantrel_test::Scenario("two-chassis.json");
    // The serial stays 0x201, so this slot can only be noticed by its type, going from 2 to 4.
    changed["systems"][0]["chassis"][0]["slots"][1]["card"] = "analog_input";
    // The type stays the same and the serial goes from 0x203 to 0x2030, so this slot takes the
    // serial branch instead.
    changed["systems"][0]["chassis"][0]["slots"][3]["serial"] = "0x2030";
    connect(changed);
    LogCapture capture;
    rebuild();
    // The exact order shows that slots are compared one after the other, and that each difference
    // is followed by its own change message.
    EXPECT_EQ(capture.texts(),
              (std::vector<std::string>{"ConfigSystem loading: " + path.toStdString(), "ConfigSystem load done",
                                        "Type changed config: 2 model: 4", "Config changed", "Serial changed",
                                        "Config changed"}));
    EXPECT_TRUE(current->isDirty());
    const ConfigSystemSlot& slot = current->getChassisList().at(0).chassisSlots.at(1);
    // The stored slot has taken over the connected card's type before any save.
    EXPECT_EQ(slot.slotType, 4);
    EXPECT_EQ(slot.slotIndex, 1);
}

TEST_F(ConfigSystemTest, CoilNumbersOfHpiDrivingCards)
{
    // Taken before rebuild(), so requests made while connecting are left out.
    const auto requests = requestsFromNow();
    rebuild();
    // The coil sockets of the peripheral driver (slot 0) and of the HPI card (slot 2).
    std::vector<std::tuple<int, int, int>> asked;
    for (const auto& r : requests("SocketToNumber"))
        asked.emplace_back(r.args.at("cardType").get<int>(), r.args.at("chassis").get<int>(),
                           r.args.at("socket").get<int>());
    std::vector<std::tuple<int, int, int>> expected;
    // Each slot owns six sockets, counted from slot times six: slot 0 gives 0 to 5 and slot 2
    // gives 12 to 17. Both cards are asked with the same card type 8, although slot 0 holds
    // another kind of card.
    for (int socket : {0, 1, 2, 3, 4, 5, 12, 13, 14, 15, 16, 17})
        expected.emplace_back(8, 0, socket);
    EXPECT_EQ(asked, expected);
    // One request per coil-driving card, in slot order, each naming the coils of that card only.
    const auto names = requests("SetHpiPositionNames");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names.at(0).args.at("coils"), nlohmann::json({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(names.at(1).args.at("coils"), nlohmann::json({7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(names.at(1).args.at("names"), nlohmann::json::object());
    // Two cards with six coils each give twelve rows, present even though no placement was stored.
    ASSERT_EQ(hpi.hpiPositionList().size(), 12);
    EXPECT_TRUE(hpi.hasHpi());
    EXPECT_FALSE(hpi.anyPositionEnabled());
}

TEST_F(ConfigSystemTest, StoredPlacementsOfConnectedCoilsOnly)
{
    std::string text = firstFile();
    // The 19 characters are exactly the replaced member. The new list has a coil that is not
    // connected (99) and a coil given twice (8).
    text.replace(text.find("\"hpi_positions\": []"), 19,
                 R"("hpi_positions": [{"number": 8, "position": "Nasion"}, {"number": 99, "position": "Cz"},
                    {"number": 8, "position": "LPA"}, {"number": 2, "position": "Chin"}])");
    writeFile(text);
    auto requests = requestsFromNow();
    rebuild();
    const auto placements = hpi.hpiPositionList();
    // Rows come from the connected coils, so the stored coil 99 adds none.
    ASSERT_EQ(placements.size(), 12);
    // Row index and coil number differ by one: row 1 is coil 2 and row 7 is coil 8.
    EXPECT_EQ(placements.at(1).number, 2u);
    EXPECT_EQ(placements.at(1).position, "Chin");
    EXPECT_TRUE(placements.at(1).enabled);
    EXPECT_EQ(placements.at(7).number, 8u);
    EXPECT_EQ(placements.at(7).position, "Nasion"); // the first element of a number wins
    // The whole stored map goes to the device, the unconnected coil included.
    const auto names = requests("SetHpiPositionNames");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names.at(1).args.at("names"), (nlohmann::json{{"2", "Chin"}, {"8", "Nasion"}, {"99", "Cz"}}));

    // Disabling a placement hands that coil alone to the device and marks the file.
    ASSERT_FALSE(current->isDirty());
    // Starts a new window in the log, so the two requests of the rebuild are not mistaken for
    // those of the edit.
    requests = requestsFromNow();
    // The argument is the row, so 7 switches off coil 8.
    hpi.hpiPositionSetEnabled(7, false);
    EXPECT_TRUE(current->isDirty());
    const auto disabled = requests("SetHpiPositionNames");
    // At least one request is needed, and only the first is examined; further ones are allowed.
    ASSERT_FALSE(disabled.empty());
    EXPECT_EQ(disabled.front().args.at("coils"), nlohmann::json({8}));
    EXPECT_FALSE(disabled.front().args.at("names").contains("8"));
    EXPECT_EQ(current->getHpiPositionNames().count(8), 0u);

    current->saveIfDirty(kNow);
    const std::string written = readFile(path);
    // Only coil 2 is left after the save: 99 has no connected coil and 8 has just been disabled.
    EXPECT_NE(written.find(R"("number": 2,)"), std::string::npos);
    EXPECT_EQ(written.find(R"("number": 99,)"), std::string::npos);
    EXPECT_EQ(written.find(R"("number": 8,)"), std::string::npos);
}

TEST_F(ConfigSystemTest, TriggersAreStoredAndRenumberedAnalogFirst)
{
    rebuild();
    triggers.addTriggerConfigDigital();
    // Row, name, number, condition and mask. Condition 4 is written as XOR and 0xF as 15.
    triggers.updateTriggerConfigDigital(0, "Xor", 2, 4, 0xF);
    triggers.addTriggerConfigDigital(); // never confirmed: not written
    triggers.addTriggerConfigAnalog();
    triggers.updateTriggerConfigAnalog(0, "Level", 1, false, -0.5);
    hpi.hpiConfigUpdateFrequency(31.0);
    hpi.setUseSensorsAsDigPoints(true);
    current->saveIfDirty(kNow);

    const std::string written = readFile(path);
    // Analog triggers are numbered before digital ones, so Level gets 1 and Xor gets 2. The second
    // digital row must not appear.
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

    // Releasing the old object resets the shared settings, so the values checked from here on were
    // read back from the file.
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
    // Three ways to give a condition: null, a text in the wrong case and a number instead of a
    // text. None of them makes the file unreadable.
    text.replace(text.find("\"digital\": []"), 13, R"("digital": [
        {"conf": null, "identNum": 1, "mask": 1, "name": "n"},
        {"conf": "xor", "identNum": 1, "mask": 4294967295, "name": "l"},
        {"conf": 3, "identNum": 1, "mask": 1, "name": "o"}])");
    writeFile(text);
    rebuild();
    const auto& digital = triggers.digitalConfigList();
    ASSERT_EQ(digital.size(), 3);
    // null has its own value 5, while a text that does not match exactly and a non-text both fall
    // back to 0.
    EXPECT_EQ(digital.at(0).condition, 5);
    EXPECT_EQ(digital.at(1).condition, 0);
    // 4294967295 is the largest mask that fits 32 bits; one more is refused as a parse error in
    // the broken-file cases.
    EXPECT_EQ(digital.at(1).mask, 0xFFFFFFFFu);
    EXPECT_EQ(digital.at(2).condition, 0);

    // Condition 5 is written back as null.
    triggers.updateTriggerConfigDigital(2, "o", 1, 7, 1); // outside the table: "BIT"
    // The update just made marks the file dirty; without an edit this call would write nothing.
    current->saveIfDirty(kNow);
    const std::string written = readFile(path);
    // null for 5; "BIT" for the lower-case text read as 0 and for 7.
    const auto count = [&](const std::string& part) {
        // Each search resumes one character after the last hit, so the loop moves on and ends when
        // find returns npos.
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
    // The comma is removed together with the member, since a comma left at the start of the object
    // would make the JSON invalid.
    text.replace(text.find("\"analog\": [],"), 13, "");
    text.replace(text.find("\"digital\": []"), 13,
                 R"("digital": [{"conf": "AND", "identNum": 3, "mask": 6, "name": "d"}])");
    writeFile(text);
    EXPECT_TRUE(rebuild());
    // The digital list is read on its own and does not need the analog one to be present.
    ASSERT_EQ(triggers.digitalConfigList().size(), 1);
    EXPECT_EQ(triggers.digitalConfigList().at(0).name, "d");
}

TEST_F(ConfigSystemTest, SerialTextsAndSlotIndexes)
{
    // For a repeated slot index the last entry wins: 0x201 replaces 0x111. Indexes 16 and -1 lie
    // outside the slots and are ignored, as are a null and an entry whose serial has no hex
    // digits, even with its other members unusable. Serials are hex with or without a prefix in
    // either case, and 3.0 counts as index 3.
    const std::string slotList = R"([
        {"serial_number": "0x111", "slot_index": 1, "slot_type": "SENSOR"},
        {"serial_number": "0x201", "slot_index": 1, "slot_type": "SENSOR"},
        {"serial_number": "0x5", "slot_index": 16, "slot_type": "SENSOR"},
        {"serial_number": "0x6", "slot_index": -1, "slot_type": "SENSOR"},
        {"serial_number": "0xzz", "slot_index": "ignored"},
        null,
        {"serial_number": "900", "slot_index": 0, "slot_type": "PERIPH"},
        {"serial_number": "0X802", "slot_index": 2, "slot_type": "HPI"},
        {"serial_number": "0x0000000000000203", "slot_index": 3.0, "slot_type": "SENSOR"},
        {"serial_number": "0x405", "slot_index": 5, "slot_type": "ANALOG_INPUT"},
        {"serial_number": "0x606", "slot_index": 6, "slot_type": "DIGITAL_INPUT"},
        {"serial_number": "0x307", "slot_index": 7, "slot_type": "HELMET_DRIVER"},
        {"serial_number": "0x508", "slot_index": 8, "slot_type": "ANALOG_OUTPUT"}])";
    // The second chassis as the first connection wrote it.
    const std::string secondChassis = nlohmann::json::parse(firstFile()).at("chassis").at(1).dump();
    // All four texts must read as 0x2A5F. In the last one parsing stops at the g, the first
    // character that is no hex digit.
    for (const char* chassisSerial : {"0X2A5F", "0x2a5f", "2a5f", "2A5Fgarbage"}) {
        // The file has no hpi or triggers member; leaving them out is accepted.
        writeFile(std::string(R"({"chassis": [{"serial_number": ")") + chassisSerial + R"(", "slots": )" + slotList
                  + "}, " + secondChassis + "]}");
        LogCapture capture;
        EXPECT_TRUE(rebuild()) << chassisSerial;
        // No reported change means that each connected slot found its own serial and type in the
        // list. It also leaves the object clean, so the next round's rebuild() does not overwrite
        // the new text.
        EXPECT_EQ(capture.count("Config changed"), 0) << chassisSerial;
        // Slot 15 is the last one and stays unused at -1, which shows that index 16 was not moved
        // into it.
        EXPECT_EQ(current->getChassisList().at(0).chassisSlots.at(15).slotIndex, -1);
    }
}

TEST_F(ConfigSystemTest, ForeignFilesAreKeptAndReplaced)
{
    const std::string original = firstFile();
    const std::string otherChassis = R"({"serial_number": "0x77", "slots": []})";
    const std::string thisChassis = R"({"serial_number": "0x2a5f", "slots": []})";
    const std::string secondChassis = R"({"serial_number": "0x2a60", "slots": []})";
    struct Case {
        const char* tag;
        std::string text;
        std::string warning;
    };
    // Chassis are compared by position, so even the right two serials in swapped order are a
    // mismatch. A serial of just 0x has no digits and matches nothing.
    const Case cases[] = {
        {"count", R"({"chassis": [)" + thisChassis + "]}",
         "ConfigSystem number of chassis 1 doesn't match expected 2"},
        {"serial", R"({"chassis": [)" + otherChassis + ", " + secondChassis + "]}",
         "ConfigSystem chassis serial mismatch"},
        {"no serial digits", R"({"chassis": [{"serial_number": "0x", "slots": []}, )" + secondChassis + "]}",
         "ConfigSystem chassis serial mismatch"},
        {"reordered", R"({"chassis": [)" + secondChassis + ", " + thisChassis + "]}",
         "ConfigSystem chassis serial mismatch"},
    };
    for (const auto& c : cases) {
        // Clears the kept copy of the previous case, so that exactly one is expected below.
        QDir(QFileInfo(path).path()).removeRecursively();
        // Cuts the closing brace and appends a trigger member before closing again. Should any
        // part of a foreign file be applied, the trigger named keep would show up.
        writeFile(c.text.substr(0, c.text.size() - 1)
                  + R"(, "triggers": {"analog": [{"greaterThan": true, "identNum": 1, "name": "keep", "thresh": 1}]}})");
        LogCapture capture;
        EXPECT_FALSE(rebuild()) << c.tag;
        EXPECT_EQ(capture.count(c.warning), 1) << c.tag;
        EXPECT_TRUE(triggers.analogConfigList().isEmpty()) << c.tag;
        // Every connected card counts as changed; the save keeps the file first.
        EXPECT_EQ(capture.count("Type changed config: 0 model: 2"), kSensorCards) << c.tag;
        // The save moves on in two steps visible below: the foreign file is preserved under
        // another name, then a new one is written.
        current->saveIfDirty(kNow);
        const QStringList copies = badCopies();
        ASSERT_EQ(copies.size(), 1) << c.tag;
        EXPECT_TRUE(QRegularExpression(R"(^2a5f\.json\.bad-\d{8}T\d{6}$)").match(copies.at(0)).hasMatch());
        // The trigger name identifies the copy as the foreign file rather than the newly written
        // one.
        EXPECT_NE(readFile(QFileInfo(path).dir().filePath(copies.at(0))).find("keep"), std::string::npos);
        EXPECT_EQ(readFile(path), original) << c.tag;
    }
}

TEST_F(ConfigSystemTest, BrokenFilesAreTreatedAsParseErrors)
{
    const std::string good = firstFile();
    // Swaps the first occurrence of a part of the good file, so each case has a single fault. A
    // part that is not found is reported here and the text returned unchanged, because replacing
    // at npos would throw.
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
    // Each case fails the whole file. An empty file is an error although a missing one is not, and
    // a null trigger is refused although a null slot is skipped. The chassis serial 10847 equals
    // 0x2A5F but is no text. Slot index 4294967297 would turn into 1 if cut to 32 bits, so the
    // range must be checked before converting.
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
        {"nested 65 arrays", damaged::nestedDocument(65, false)},
        {"nested 65 objects", damaged::nestedDocument(65, true)},
        {"nested 10000 arrays", damaged::nestedDocument(10000, false)},
    };
    for (const auto& c : cases) {
        // Removes the copy and the file of the previous case; the count of copies below depends on
        // it.
        QDir(QFileInfo(path).path()).removeRecursively();
        writeFile(c.text);
        // A good analog trigger before the fault must not be half-applied.
        LogCapture capture;
        EXPECT_FALSE(rebuild()) << c.tag;
        // Only the start of the message is compared, because the rest after the colon differs from
        // case to case.
        EXPECT_EQ(capture.countContaining("ConfigSystem parse error in " + path.toStdString() + ": "), 1) << c.tag;
        EXPECT_TRUE(triggers.analogConfigList().isEmpty()) << c.tag;
        EXPECT_TRUE(triggers.digitalConfigList().isEmpty()) << c.tag;
        // 23.0 is the default, also for cases where the fault comes after a readable frequency.
        EXPECT_EQ(hpi.hpiFrequency(), 23.0) << c.tag;
        EXPECT_TRUE(current->getHpiPositionNames().empty()) << c.tag;
        // Nothing of the broken file may count as stored, so all twelve cards are reported as new.
        EXPECT_EQ(capture.count("Config changed"), kOccupiedSlots) << c.tag;
        current->saveIfDirty(kNow);
        ASSERT_EQ(badCopies().size(), 1) << c.tag;
        // The copy keeps the faulty text byte for byte, including the empty one.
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
    // The inserted null shifts nothing, since a slot's place comes from its slot_index and not
    // from its position in the list.
    EXPECT_EQ(capture.count("Config changed"), 0);
}

// Valid JSON without an object at the top is no parse error: the load succeeds, but no slot is
// known and each card is recorded afresh.
TEST_F(ConfigSystemTest, NonObjectDocumentTakesNothing)
{
    writeFile("[1, 2]");
    LogCapture capture;
    EXPECT_TRUE(rebuild());
    EXPECT_EQ(capture.count("ConfigSystem load done"), 1);
    EXPECT_EQ(capture.count("Type changed config: 0 model: 2"), kSensorCards);
}

TEST_F(ConfigSystemTest, EditBeforeASecondConfigurationIsKept)
{
    firstFile();
    rebuild();
    triggers.addTriggerConfigAnalog();
    // The edit gives number 2; being the only trigger, it comes back from the file as number 1.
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
    // Drops the last reference, and the release puts the defaults back in the settings objects,
    // which live on in the fixture.
    current.reset();
    EXPECT_TRUE(triggers.digitalConfigList().isEmpty());
    EXPECT_EQ(hpi.hpiFrequency(), 23.0);
    EXPECT_TRUE(hpi.hpiPositionList().isEmpty());
    // Released objects follow no signal any more.
    triggers.addTriggerConfigDigital();
    // No expectation follows: a connection left behind would call into an object that no longer
    // exists, so getting through this line is the check.
    triggers.updateTriggerConfigDigital(0, "d", 1, 0, 1);
}

TEST_F(ConfigSystemTest, ChangeSignalsMarkTheFile)
{
    firstFile();
    rebuild();
    triggers.addTriggerConfigDigital();
    triggers.addTriggerConfigAnalog();
    EXPECT_FALSE(current->isDirty()) << "adding a row is no change";
    // Run in this order on purpose: the two removals need the rows added above. The last three
    // edits each set a value different from the current one, as 12.0 instead of 23.0.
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
        // Clears the mark of the previous edit, so each edit has to set it by itself.
        current->saveIfDirty(kNow);
        ASSERT_FALSE(current->isDirty()) << i;
        edits[i]();
        EXPECT_TRUE(current->isDirty()) << i;
    }
}

TEST_F(ConfigSystemTest, FailedSaveStaysDirtyAndIsRetried)
{
    rebuild();
    // A directory in place of the file makes writing impossible until it is removed.
    ASSERT_TRUE(QDir().mkpath(path));
    LogCapture capture;
    current->saveIfDirty(kNow);
    current->saveIfDirty(kNow);
    EXPECT_TRUE(current->isDirty());
    // Two failed attempts give one message, so repeated saving does not fill the log.
    EXPECT_EQ(capture.count("ConfigSystem failed to save " + path.toStdString()), 1);
    ASSERT_TRUE(QDir(path).removeRecursively());
    // Still the same time value, so the retry is expected to work without any waiting period.
    current->saveIfDirty(kNow);
    EXPECT_FALSE(current->isDirty());
    EXPECT_EQ(readFile(path), kFirstFile);
}

// Runs without the fixture, as no simulated system is needed. With no chassis serial there is
// nothing to name a file after, so the path is empty and both loading and saving report false.
TEST(ConfigSystemNoChassisTest, NoPathNoFile)
{
    HpiConfig hpi;
    TriggerConfig triggers;
    ConfigSystem config({}, &hpi, &triggers, nullptr);
    EXPECT_TRUE(config.configFilePath().isEmpty());
    EXPECT_FALSE(config.loadLocked());
    EXPECT_FALSE(config.save());
    Vantrel::SlotInfo slot;
    // Type 2 would be reported as a change in a known chassis; here chassis 0 does not exist and
    // the answer must be false.
    slot.cardType = 2;
    EXPECT_FALSE(config.checkSlotChanged(0, 0, slot));
}

} // namespace

TEST_F(ConfigSystemTest, NestingUpToTheLimitLoads)
{
    const std::string good = firstFile();
    // An unknown top-level member nesting 63 levels brings the file to the limit
    // of 64; one more level is refused.
    for (const auto& [extra, loads] : {std::pair{63, true}, std::pair{64, false}}) {
        QDir(QFileInfo(path).path()).removeRecursively();
        // The helper's document counts its outer object as a level. Asking for 64 and cutting off
        // that object leaves 63 nested arrays, which the file's own top-level object brings back
        // to 64.
        std::string chain = damaged::nestedDocument(extra + 1, false);
        chain = chain.substr(std::string("{\"deep\": ").size());
        chain.pop_back();
        std::string text = good;
        // Inserted ahead of the hpi member with its own trailing comma, so the text stays valid
        // JSON and depth is the only possible reason for refusal.
        text.replace(text.find(R"("hpi": {)"), 8, R"("deep": )" + chain + R"(, "hpi": {)");
        writeFile(text);
        LogCapture capture;
        // At the limit the load succeeds, which also shows that an unknown member is ignored.
        EXPECT_EQ(rebuild(), loads) << extra;
        EXPECT_EQ(capture.countContaining("ConfigSystem parse error in " + path.toStdString()
                                          + ": [json.exception.out_of_range.406] nesting deeper than 64 levels"),
                  loads ? 0 : 1) << extra;
    }
}

TEST_F(ConfigSystemTest, FifoOrFolderInPlaceOfTheFileRunsOnDefaultsAtOnce)
{
    // Opening a FIFO for reading normally waits for a writer, so the load has to turn it away
    // instead of hanging. In the second round the object is still dirty and rebuild() first
    // attempts a save, which the folder blocks.
    for (const auto kind : {damaged::Blocker::Fifo, damaged::Blocker::Folder}) {
        QDir(QFileInfo(path).path()).removeRecursively();
        ASSERT_TRUE(damaged::placeBlocker(path, kind));
        LogCapture capture;
        EXPECT_FALSE(rebuild());
        // Reported as a failure to open, not as a parse error, and the settings keep their
        // defaults.
        EXPECT_EQ(capture.count("ConfigSystem failed to open file: " + path.toStdString()), 1);
        EXPECT_TRUE(triggers.analogConfigList().isEmpty());
        EXPECT_EQ(hpi.hpiFrequency(), 23.0);
    }
}
