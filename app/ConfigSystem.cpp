/*
 * Restores and saves one acquisition system's settings as JSON, keeping the card and chassis
 * records itself and the trigger and HPI values in the two configuration objects it is given.
 * load() reads the file into temporary records, checks the chassis serials against those passed to
 * the constructor, and hands the values on only after the checks have passed. Later,
 * checkSlotChanged() and the connected change signals mark the object dirty, and save() rebuilds
 * the document from the live objects. The unreadableFileOnDisk flag links the two directions: a
 * file refused by load() is moved aside before save() writes a new one.
 */
#include "app/ConfigSystem.h"

#include "app/AppPaths.h"
#include "app/CheckedConversion.h"
#include "app/ConfigFileIo.h"
#include "app/HpiConfig.h"
#include "app/Logging.h"
#include "app/SharedKeys.h"
#include "app/TriggerConfig.h"

#include <vantrel/System.h>
#include <vantrel/SystemConfig.h>

#include <nlohmann/json.hpp>

#include <QFileInfo>

#include <cstdio>
#include <limits>
#include <optional>

using nlohmann::json;

namespace {

// These two numbers are also positions in kCardTypeTexts ("HPI" at 8, "PERIPH" at 9), so they must
// change together with that table.
constexpr int kHpiCardType = 8;
constexpr int kPeripheralCardType = 9;
// Coil sockets are numbered through the chassis, so a slot's first socket is its index times this
// value: slot 2 owns sockets 12 to 17.
constexpr unsigned kCoilSocketsPerSlot = 6;

// Card type texts; 0 and 1 have none (written as null).
constexpr const char* kCardTypeTexts[] = {nullptr, nullptr, "SENSOR", "HELMET_DRIVER", "ANALOG_INPUT",
                                          "ANALOG_OUTPUT", "DIGITAL_INPUT", "DIGITAL_OUTPUT", "HPI", "PERIPH"};
// The array index is the card type number, so inserting a text in the middle would change the
// meaning of the types after it.
constexpr int kCardTypeCount = static_cast<int>(std::size(kCardTypeTexts));

// Digital trigger conditions 0..4; 5 is written as null.
constexpr const char* kConditionTexts[] = {"BIT", "NOT", "AND", "OR", "XOR"};
constexpr int kConditionCount = static_cast<int>(std::size(kConditionTexts));
// Lies just past the last index of kConditionTexts, so a sixth condition text would collide with
// it.
constexpr int kNullCondition = 5;

// A member of the wrong JSON type, a missing member or a number outside its
// field: the file is treated like one that does not parse.
struct FileFormatError {
};

using vantrel::log::logger;

// Pads to 16 digits, so 31 becomes "0x000000000000001f"; parseSerial() turns it back into the same
// number.
std::string serialText(uint64_t serial)
{
    // Two prefix characters, 16 digits and the terminating zero make exactly 19.
    char text[19];
    std::snprintf(text, sizeof(text), "0x%016llx", static_cast<unsigned long long>(serial));
    return text;
}

// "0x"/"0X" prefix optional; hexadecimal digits up to the first other character.
// No digits, or more than fit 64 bits: no number.
std::optional<uint64_t> parseSerial(const std::string& text)
{
    std::size_t pos = 0;
    // A lone "0" is shorter than the prefix and is read as the digit zero, whereas "0x" by itself
    // leaves no digits and gives no number.
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        pos = 2;
    uint64_t value = 0;
    bool anyDigit = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // The shift below would push out the top four bits, so a value above 0x0fffffffffffffff is
        // refused first. The test looks at the value and not at the digit count, so leading zeros
        // do not make a text too long.
        if (value > (std::numeric_limits<uint64_t>::max() >> 4))
            return std::nullopt;
        value = (value << 4) | static_cast<uint64_t>(digit);
        anyDigit = true;
    }
    if (!anyDigit)
        return std::nullopt;
    return value;
}

// Returns a reference into object, which must outlive its use. The object check lets callers pass
// array elements without testing them first: an element that is a number or null ends in
// FileFormatError.
const json& member(const json& object, const char* key)
{
    if (!object.is_object())
        throw FileFormatError{};
    const auto it = object.find(key);
    if (it == object.end())
        throw FileFormatError{};
    return *it;
}

std::string readString(const json& object, const char* key)
{
    const json& value = member(object, key);
    if (!value.is_string())
        throw FileFormatError{};
    return value.get<std::string>();
}

// Integers are accepted as well, so a frequency written by hand as 4 reads the same as 4.0; a
// quoted "4" is refused.
double readNumber(const json& object, const char* key)
{
    const json& value = member(object, key);
    if (!value.is_number())
        throw FileFormatError{};
    return value.get<double>();
}

// Only JSON true and false pass; 0 and 1 are numbers and are refused.
bool readBool(const json& object, const char* key)
{
    const json& value = member(object, key);
    if (!value.is_boolean())
        throw FileFormatError{};
    return value.get<bool>();
}

// A JSON number that T holds; a floating value is truncated toward zero.
template <typename T>
T readInteger(const json& object, const char* key)
{
    if (const std::optional<T> number = vantrel::numbers::wholeNumber<T>(member(object, key)))
        return *number;
    throw FileFormatError{};
}

int readInt(const json& object, const char* key)
{
    return readInteger<int>(object, key);
}

// A null matches entry 0 first, so type 1, which is also written as null, does not come back as 1.
// Text that is not in the table, or a value that is neither text nor null, also gives 0 instead of
// rejecting the file.
int cardTypeFromJson(const json& value)
{
    for (int type = 0; type < kCardTypeCount; ++type) {
        if (kCardTypeTexts[type] ? value == kCardTypeTexts[type] : value.is_null())
            return type;
    }
    return 0;
}

json cardTypeToJson(int type)
{
    if (type < 0 || type >= kCardTypeCount || !kCardTypeTexts[type])
        return nullptr;
    return kCardTypeTexts[type];
}

// Null is tested first because it stands for condition 5, not for a missing value. Unrecognised
// values fall back to 0 ("BIT"), so they do not reject the file; "OR" gives 3.
int conditionFromJson(const json& value)
{
    if (value.is_null())
        return kNullCondition;
    for (int condition = 0; condition < kConditionCount; ++condition) {
        if (value == kConditionTexts[condition])
            return condition;
    }
    return 0;
}

// Mirrors conditionFromJson(): 5 becomes null, and a number outside 0..5 is written as "BIT", the
// same fallback the reader uses.
json conditionToJson(int condition)
{
    if (condition == kNullCondition)
        return nullptr;
    if (condition < 0 || condition >= kConditionCount)
        return kConditionTexts[0];
    return kConditionTexts[condition];
}

// Two kinds of bad input are kept apart here: a wrong JSON type or a missing member throws and
// rejects the whole file, while a slot with an unusable serial or index is merely left out.
std::vector<ConfigSystemChassis> readChassis(const json& chassis)
{
    if (!chassis.is_array())
        throw FileFormatError{};
    std::vector<ConfigSystemChassis> records;
    for (const json& element : chassis) {
        ConfigSystemChassis record;
        // An unparsable chassis serial becomes 0 rather than an error; load() then compares that 0
        // with the expected serial.
        record.serialNumber = parseSerial(readString(element, "serial_number")).value_or(0);
        const json& slotList = member(element, "slots");
        if (!slotList.is_array())
            throw FileFormatError{};
        for (const json& slot : slotList) {
            // The writer records a slot without a card type as null.
            if (slot.is_null())
                continue;
            const std::optional<uint64_t> serial = parseSerial(readString(slot, "serial_number"));
            if (!serial)
                continue;
            const int index = readInt(slot, "slot_index");
            const int type = cardTypeFromJson(member(slot, "slot_type"));
            // Checked before the cast below, since a negative index would turn into a huge array
            // position.
            if (index < 0 || index >= static_cast<int>(ConfigSystemChassis::kSlotCount))
                continue;
            // The slot is placed by its stored index, not by its place in the list, because the
            // writer leaves out unrecorded slots. If two entries carry the same index, the later
            // one wins.
            record.chassisSlots[static_cast<std::size_t>(index)] = ConfigSystemSlot{type, index, *serial};
        }
        records.push_back(record);
    }
    return records;
}

// What the "hpi" and "triggers" sections hold, read completely before any of it
// reaches HpiConfig or TriggerConfig.
struct StoredSettings {
    std::optional<double> hpiFrequency;
    std::map<int, std::string> positionNames;
    std::optional<bool> sensorsAsDigPoints;
    std::vector<TriggerConfigAnalog> analog;
    std::vector<TriggerConfigDigital> digital;
};

// Touches nothing but its own result, so an exception halfway through leaves the live
// configuration as it was. A section that is absent or of another type is passed over, but a wrong
// member inside a section that is read throws.
StoredSettings readSettings(const json& root)
{
    using namespace vantrel::systemKeys;
    StoredSettings settings;
    const auto hpi = root.find(kHpi);
    if (hpi != root.end() && hpi->is_object()) {
        // The optional stays empty when the member is absent, which lets load() leave the current
        // frequency alone instead of setting it to zero.
        if (hpi->contains(kHpiScanFrequency))
            settings.hpiFrequency = readNumber(*hpi, kHpiScanFrequency);
        const auto positions = hpi->find(kHpiPositions);
        if (positions != hpi->end() && positions->is_array()) {
            // emplace does not replace an existing key, so the first of two entries with the same
            // number is kept.
            for (const json& element : *positions)
                settings.positionNames.emplace(readInt(element, "number"), readString(element, "position"));
        }
        if (hpi->contains(kSensorsAsDigPoints))
            settings.sensorsAsDigPoints = readBool(*hpi, kSensorsAsDigPoints);
    }

    const auto triggers = root.find(kTriggers);
    if (triggers != root.end() && triggers->is_object()) {
        const auto analog = triggers->find(kAnalog);
        if (analog != triggers->end() && analog->is_array()) {
            for (const json& element : *analog) {
                TriggerConfigAnalog record;
                record.name = QString::fromStdString(readString(element, "name"));
                record.chan = readInt(element, "identNum");
                record.thresh = readNumber(element, "thresh");
                record.greaterThan = readBool(element, "greaterThan");
                settings.analog.push_back(record);
            }
        }
        // Read also without "analog", so that the next save keeps these.
        const auto digital = triggers->find(kDigital);
        if (digital != triggers->end() && digital->is_array()) {
            for (const json& element : *digital) {
                TriggerConfigDigital record;
                record.name = QString::fromStdString(readString(element, "name"));
                record.chan = readInt(element, "identNum");
                // Read as unsigned 32 bits because a mask with its top bit set, such as
                // 4294967295, does not fit an int.
                record.mask = readInteger<uint32_t>(element, "mask");
                record.condition = conditionFromJson(member(element, "conf"));
                settings.digital.push_back(record);
            }
        }
    }
    return settings;
}

} // namespace

// The order of the serials matters: the first names the file, and load() compares the stored
// chassis with this list position by position. hpi and triggers must not be null and must outlive
// this object, whose destructor still calls them; connectedSystem may be null.
ConfigSystem::ConfigSystem(const std::vector<uint64_t>& chassisSerials, HpiConfig* hpi, TriggerConfig* triggers,
                           std::shared_ptr<Vantrel::System> connectedSystem)
    : hpiConfig(hpi)
    , triggerConfig(triggers)
    , system(std::move(connectedSystem))
{
    chassisList.reserve(chassisSerials.size());
    for (uint64_t serial : chassisSerials) {
        ConfigSystemChassis chassis;
        chassis.serialNumber = serial;
        chassisList.push_back(chassis);
    }
}

// The connections go first so that changes signalled by the reset and the clear cannot reach
// markChanged() or onHpiPositionDataChanged() on an object being destroyed.
ConfigSystem::~ConfigSystem()
{
    QObject::disconnect(hpiConfig, nullptr, this, nullptr);
    QObject::disconnect(triggerConfig, nullptr, this, nullptr);
    hpiConfig->resetToDefaults();
    triggerConfig->clear();
}

// Unlike serialText(), this neither pads nor adds "0x": serial 31 gives "1f.json". The name is
// appended directly to the folder path, without a separator in between.
QString ConfigSystem::configFilePath() const
{
    if (chassisList.empty())
        return {};
    return QString::fromStdString(vantrel::paths::systemsConfigDirPath())
        + QString::number(chassisList.front().serialNumber, 16) + QStringLiteral(".json");
}

// Works in stages: parse and read the chassis, match them to the connected ones, read the
// settings, then apply. The stages before the last write only to local variables and to the two
// flags, so a refusal can return at once with nothing to undo.
bool ConfigSystem::load()
{
    std::lock_guard lock(mutex);
    const QString path = configFilePath();
    if (path.isEmpty())
        return false;
    if (const vantrel::paths::FolderResult folder = vantrel::paths::systemsConfigDir(); !folder.ok()) {
        logger()->error("ConfigSystem no configuration directory: {}", folder.error());
        return false;
    }
    // A missing file counts as success, with fileMissing telling checkSlotChanged() to record the
    // cards it is shown without comparing them.
    if (!QFileInfo::exists(path)) {
        fileMissing = true;
        return true;
    }
    logger()->info("ConfigSystem loading: {}", path.toStdString());
    json root;
    std::optional<std::vector<ConfigSystemChassis>> chassis;
    StoredSettings settings;
    // This default text serves FileFormatError, which carries no message; the handlers for
    // standard exceptions replace it. The lambda below captures it by reference and so logs the
    // latest value.
    std::string reason = "a member of the wrong type or out of range";
    const auto refuse = [&] {
        logger()->error("ConfigSystem parse error in {}: {}", path.toStdString(), reason);
        return false;
    };
    try {
        std::optional<json> document = vantrel::configio::readJsonFile(path);
        if (!document) {
            logger()->error("ConfigSystem failed to open file: {}", path.toStdString());
            return false;
        }
        root = std::move(*document);
        if (root.is_object()) {
            if (const auto it = root.find(vantrel::systemKeys::kChassis); it != root.end())
                chassis = readChassis(*it);
        }
    } catch (const json::exception& e) {
        // Also number overflow, nesting too deep and a file too large: anything
        // that is not a clean parse.
        reason = e.what();
        unreadableFileOnDisk = true;
    } catch (const FileFormatError&) {
        unreadableFileOnDisk = true;
    }
    if (unreadableFileOnDisk)
        return refuse();
    if (!root.is_object()) {
        logger()->info("ConfigSystem load done");
        return true;
    }

    // A file without a chassis member skips this check, and the list built by the constructor
    // stays in use.
    if (chassis) {
        // The equal size is also what makes indexing both lists with the same i valid in the loop
        // below.
        if (chassis->size() != chassisList.size()) {
            logger()->warn("ConfigSystem number of chassis {} doesn't match expected {}", chassis->size(),
                           chassisList.size());
            unreadableFileOnDisk = true;
            return false;
        }
        for (std::size_t i = 0; i < chassis->size(); ++i) {
            if ((*chassis)[i].serialNumber != chassisList[i].serialNumber) {
                logger()->warn("ConfigSystem chassis serial mismatch");
                // The file parsed, but belongs to a different set or order of chassis; the flag
                // makes save() set it aside instead of replacing it.
                unreadableFileOnDisk = true;
                return false;
            }
        }
    }

    try {
        // Runs only after the chassis matched, so the settings of another system's file are not
        // even looked at.
        settings = readSettings(root);
    } catch (const std::exception& e) {
        reason = e.what();
        unreadableFileOnDisk = true;
    } catch (const FileFormatError&) {
        unreadableFileOnDisk = true;
    }
    if (unreadableFileOnDisk)
        return refuse();

    // Everything was readable: only now does any of it take effect.
    if (chassis)
        chassisList = std::move(*chassis);
    // The replaced chassis list carries the same serials in the same order, so configFilePath()
    // still names the file just read.
    if (settings.hpiFrequency)
        hpiConfig->hpiConfigUpdateFrequency(*settings.hpiFrequency);
    // Replaces the names even when the file has none. checkSlotChanged() uses this map when it
    // creates placements, so load() has to come before it for stored names to appear.
    hpiPositionNames = std::move(settings.positionNames);
    if (settings.sensorsAsDigPoints)
        hpiConfig->setUseSensorsAsDigPoints(*settings.sensorsAsDigPoints);
    // Analog first: the fresh trigger numbers go to them before the digital ones.
    for (const auto& record : settings.analog)
        triggerConfig->appendTriggerConfigAnalog(record);
    for (const auto& record : settings.digital)
        triggerConfig->appendTriggerConfigDigital(record);
    logger()->info("ConfigSystem load done");
    return true;
}

// Builds the whole document in memory before touching the disk. Its keys and value types must stay
// in step with readChassis() and readSettings(), which reject a file with a wrong one.
bool ConfigSystem::save()
{
    std::lock_guard lock(mutex);
    using namespace vantrel::systemKeys;

    // An explicit array, because a default json value is null: a system without recorded cards
    // must give "slots": [], and readChassis() throws on null there.
    json chassisArray = json::array();
    for (const ConfigSystemChassis& chassis : chassisList) {
        json slotArray = json::array();
        for (const ConfigSystemSlot& slot : chassis.chassisSlots) {
            // An index of -1 means nothing was ever recorded, so the slot is omitted. With cards
            // in slots 0 and 3 the list has two elements, and slot_index tells them apart.
            if (slot.slotIndex == -1)
                continue;
            if (slot.slotType <= 1) {
                slotArray.push_back(nullptr);
                continue;
            }
            slotArray.push_back({{"serial_number", serialText(slot.serialNumber)},
                                 {"slot_index", slot.slotIndex},
                                 {"slot_type", cardTypeToJson(slot.slotType)}});
        }
        chassisArray.push_back({{"serial_number", serialText(chassis.serialNumber)}, {"slots", std::move(slotArray)}});
    }

    json positions = json::array();
    // Disabled placements are not written, so after the next load their numbers have no stored
    // name.
    for (const HpiPositionEntry& placement : hpiConfig->hpiPositionList()) {
        if (placement.enabled)
            positions.push_back({{"number", placement.number}, {"position", placement.position}});
    }
    const json hpi = {{kHpiPositions, std::move(positions)},
                      {kHpiScanFrequency, hpiConfig->hpiFrequency()},
                      {kSensorsAsDigPoints, hpiConfig->getUseSensorsAsDigPoints()}};

    json analog = json::array();
    for (const TriggerConfigAnalog& trigger : triggerConfig->analogConfigList()) {
        if (trigger.configured)
            analog.push_back({{"greaterThan", trigger.greaterThan},
                              {"identNum", trigger.chan},
                              {"name", trigger.name.toStdString()},
                              {"thresh", trigger.thresh}});
    }
    json digital = json::array();
    for (const TriggerConfigDigital& trigger : triggerConfig->digitalConfigList()) {
        if (trigger.configured)
            digital.push_back({{"conf", conditionToJson(trigger.condition)},
                               {"identNum", trigger.chan},
                               {"mask", trigger.mask},
                               {"name", trigger.name.toStdString()}});
    }
    // The JSON library turns a braced list into an object when its elements are pairs starting
    // with a string; an element of another shape would make it an array.
    const json root = {{kChassis, std::move(chassisArray)},
                       {kHpi, hpi},
                       {kTriggers, {{kAnalog, std::move(analog)}, {kDigital, std::move(digital)}}}};

    const QString path = configFilePath();
    if (path.isEmpty())
        return false;
    const vantrel::paths::FolderResult folder = vantrel::paths::systemsConfigDir();
    // The steps depend on each other: folder, moving aside, then writing. The move has to precede
    // the write, which renames over path, and when it fails nothing is written, so the old file
    // survives.
    bool saved = folder.ok();
    if (saved && unreadableFileOnDisk)
        saved = vantrel::configio::keepUnreadableFile(path, "ConfigSystem");
    if (saved)
        saved = vantrel::configio::writeFileAtomically(path, vantrel::configio::formatJson(root)).ok();
    // Cleared only once the new file is in place. If the move worked but the write failed, the
    // next save asks for the move again, which succeeds because nothing is left at path.
    if (saved)
        unreadableFileOnDisk = false;
    else if (!inFailedSaveRun())
        logger()->error("ConfigSystem failed to save {}{}", path.toStdString(),
                        folder.ok() ? std::string() : ": " + folder.error());
    return saved;
}

// True means the slot was valid and held a card, not that it changed; a change shows only through
// markDirty(). A changed card overwrites the stored type, index and serial together.
bool ConfigSystem::checkSlotChanged(unsigned chassisIndex, unsigned slotIndex, const Vantrel::SlotInfo& slot)
{
    if (chassisIndex >= chassisList.size() || slotIndex >= ConfigSystemChassis::kSlotCount)
        return false;
    if (slot.cardType <= 1)
        return false;

    // Done before the comparison, so the placements are created even for a card that matches its
    // record, as after a normal load.
    if (slot.cardType == kHpiCardType || slot.cardType == kPeripheralCardType) {
        std::vector<int> coils;
        for (unsigned socket = slotIndex * kCoilSocketsPerSlot; socket < (slotIndex + 1) * kCoilSocketsPerSlot;
             ++socket) {
            int number = 0;
            // Sockets for which the system gives no number are skipped, so coils may hold fewer
            // than six entries; without a system it stays empty. The HPI type is passed for a
            // peripheral card too.
            if (system && system->SocketToNumber(kHpiCardType, static_cast<int>(chassisIndex),
                                                 static_cast<int>(socket), &number))
                coils.push_back(number);
        }
        hpiConfig->addHpiPositions(coils, hpiPositionNames);
        if (system)
            system->SetHpiPositionNames(coils, hpiPositionNames);
    }

    ConfigSystemSlot& stored = chassisList[chassisIndex].chassisSlots[slotIndex];
    // With no file on disk the comparison is skipped, so the card is recorded and marked for
    // saving even if it equals the record. Otherwise the type is compared first, and the serial
    // only when the types agree.
    if (!fileMissing) {
        if (stored.slotType != slot.cardType) {
            logger()->info("Type changed config: {} model: {}", stored.slotType, slot.cardType);
        } else if (stored.serialNumber != slot.serial) {
            logger()->info("Serial changed");
        } else {
            return true;
        }
    }
    logger()->info("Config changed");
    stored.slotType = slot.cardType;
    stored.slotIndex = static_cast<int32_t>(slotIndex);
    stored.serialNumber = slot.serial;
    markDirty();
    return true;
}

// Meant to follow load(): signals sent while the stored values are being applied would otherwise
// mark a freshly read file as dirty. Calling it twice would connect each signal twice.
void ConfigSystem::connectConfigSignals()
{
    connect(hpiConfig, &HpiConfig::hpiFrequencyChanged, this, &ConfigSystem::markChanged);
    connect(hpiConfig, &HpiConfig::hpiPositionDataChanged, this, &ConfigSystem::onHpiPositionDataChanged);
    connect(hpiConfig, &HpiConfig::useSensorsAsDigPointsChanged, this, &ConfigSystem::markChanged);
    connect(triggerConfig, &TriggerConfig::triggerConfigAnalogDataChanged, this, &ConfigSystem::markChanged);
    connect(triggerConfig, &TriggerConfig::triggerConfigDigitalDataChanged, this, &ConfigSystem::markChanged);
    connect(triggerConfig, &TriggerConfig::postTriggerConfigDigitalRemove, this, &ConfigSystem::markChanged);
    connect(triggerConfig, &TriggerConfig::postTriggerConfigAnalogRemove, this, &ConfigSystem::markChanged);
}

void ConfigSystem::markChanged()
{
    markDirty();
}

// Keeps hpiPositionNames in step with one edited placement and passes just that number to the
// system. An index outside the list updates no name but still marks the object dirty.
void ConfigSystem::onHpiPositionDataChanged(int idx, int /*role*/)
{
    const QList<HpiPositionEntry> placements = hpiConfig->hpiPositionList();
    if (idx >= 0 && idx < placements.size()) {
        const HpiPositionEntry& placement = placements.at(idx);
        const int number = static_cast<int>(placement.number);
        // emplace would keep an old name for this number, so it is erased first. For a disabled
        // placement the erasure is the whole update.
        hpiPositionNames.erase(number);
        if (placement.enabled)
            hpiPositionNames.emplace(number, placement.position);
        if (system)
            system->SetHpiPositionNames({number}, hpiPositionNames);
    }
    markDirty();
}
