/*
 * Keeps settings as one JSON tree in memory and moves it to and from a file. A getter goes through
 * readSetting, which finds the enclosing value and lets getValue convert the member; a setter goes
 * through writeSetting and setValue, which marks the object dirty only on a change. save() writes
 * the whole tree, so loaded members that no getter knows are written back too. load() and save()
 * share unreadableFileOnDisk, which makes save() move a file aside before writing. Locks nest on
 * one thread, so the mutex has to be recursive.
 */
#include "app/VantrelConfig.h"

#include "app/AppPaths.h"
#include "app/CheckedConversion.h"
#include "app/ConfigFileIo.h"
#include "filesafe/Tables.h"
#include "filesafe/Walk.h"
#include "app/Logging.h"
#include "app/SharedKeys.h"

#include <QDateTime>

#include <cfloat>
#include <cmath>
#include <filesystem>

using json = nlohmann::json;
namespace keys = vantrel::settingsKeys;

namespace {

constexpr const char* kSettingsFileName = "vantrel-gui.json";
// Stands in log messages for the document itself, which has no key to be named by.
constexpr const char* kRootName = "(top level)";

using vantrel::log::logger;

// Joins the keys to the name used in warnings and in the warn-once sets: {"a", "b"} with "c" gives
// "a/b/c", and an empty list gives "c" alone.
std::string settingName(std::initializer_list<const char*> enclosingKeys, const std::string& key)
{
    std::string name;
    for (const char* enclosingKey : enclosingKeys) {
        name += enclosingKey;
        name += '/';
    }
    return name + key;
}

// Conversions of a stored member to the type a setting is read as; nothing when
// the member's type is not accepted or its number does not fit.
template <typename T>
std::optional<T> convert(const json& value);

template <>
std::optional<bool> convert<bool>(const json& value)
{
    if (!value.is_boolean())
        return std::nullopt;
    return value.get<bool>();
}

template <>
std::optional<std::string> convert<std::string>(const json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

// Any number, a real truncated toward zero, or a boolean as 0 or 1.
template <>
std::optional<int> convert<int>(const json& value)
{
    // Comes before the number conversion because a JSON boolean is not a number to the library.
    // getColorblindPalette() therefore also accepts true as 1.
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    return vantrel::numbers::wholeNumber<int>(value);
}

// Any number that fits a float, or a boolean as 0 or 1.
template <>
std::optional<float> convert<float>(const json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1.0f : 0.0f;
    if (!value.is_number())
        return std::nullopt;
    const double number = value.get<double>();
    // The range is checked before narrowing, since converting a double outside float's range is
    // undefined. 1e39 is above FLT_MAX, about 3.4e38, and gives nothing.
    if (!std::isfinite(number) || std::fabs(number) > static_cast<double>(FLT_MAX))
        return std::nullopt;
    return static_cast<float>(number);
}

// Any number; a boolean is not taken as one.
template <>
std::optional<double> convert<double>(const json& value)
{
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

// Floats are stored as the double of exactly their value.
json toJson(const std::string& value) { return value; }
// With bool, int and float side by side, a double argument would be ambiguous, so
// writeSetting<double> does not compile until an overload for it is added.
json toJson(bool value) { return value; }
json toJson(int value) { return value; }
// Widening is exact, so converting back yields the same float and setValue sees an unchanged value
// as equal: 0.1f is stored as about 0.100000001490116, not as 0.1.
json toJson(float value) { return static_cast<double>(value); }

} // namespace

std::string VantrelConfig::filePath()
{
    // The two parts are joined as they are, so the directory path has to end with a separator.
    return vantrel::paths::configDirPath() + kSettingsFileName;
}

// Replaces the document only after the file has parsed and its top level has been accepted. On
// each failure the settings already in memory stay as they were.
bool VantrelConfig::load()
{
    std::lock_guard lock(mutex);
    const std::string path = filePath();
    if (const vantrel::paths::FolderResult folder = vantrel::paths::configDir(); !folder.ok()) {
        logger()->error("VantrelConfig: failed to create config directory: {}", folder.error());
        return false;
    }

    std::error_code statusError;
    // symlink_status does not follow links, so a link whose target is gone still counts as present
    // and is not taken for a first start.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, statusError))) {
        // The new file holds just null, and the document is left alone. Later reads and writes
        // turn a null top level into an object when they need one.
        if (!writeFile(path, json(nullptr).dump(4))) {
            logger()->error("VantrelConfig: Failed to open file: {}", path);
            return false;
        }
        logger()->info("VantrelConfig: Created first time config file: {}", path);
        return true;
    }

    // Only a regular file is read: a FIFO or a device in its place would block or never end.
    try {
        std::optional<json> fresh = vantrel::configio::readJsonFile(QString::fromStdString(path));
        if (!fresh) {
            logger()->error("VantrelConfig: failed to open file: {}", path);
            return false;
        }
        // The file this class creates holds null; any other top level than an
        // object is the operator's file in a shape we cannot use: kept aside
        // like one that does not parse, never silently replaced.
        if (!fresh->is_object() && !fresh->is_null()) {
            logger()->error("VantrelConfig: top level of {} is not an object, fix or remove file", path);
            // Nothing from this file reaches the document. The flag makes the next save() move the
            // file aside before it writes.
            unreadableFileOnDisk = true;
            return false;
        }
        // The previous tree ends up in fresh and is freed with it. Pointers into the old tree must
        // not be kept across a load.
        document.swap(*fresh);
    } catch (const json::exception& e) {
        // Also number overflow, nesting too deep and a file too large: anything
        // that is not a clean parse.
        logger()->error("VantrelConfig: encountered parse error, fix or remove file {}: {}", path, e.what());
        unreadableFileOnDisk = true;
        return false;
    }
    // A file that was repaired and loaded again is overwritten normally, without being set aside
    // first.
    unreadableFileOnDisk = false;
    logger()->info("VantrelConfig: loaded config file: {}", path);
    return true;
}

// Each step runs only if the one before it succeeded: folder, setting aside, writing. If the
// unreadable file cannot be moved, it is not overwritten and the save fails.
bool VantrelConfig::save()
{
    std::lock_guard lock(mutex);
    const std::string path = filePath();
    // Made again when it went away meanwhile.
    const vantrel::paths::FolderResult folder = vantrel::paths::configDir();
    bool saved = folder.ok();
    if (saved && unreadableFileOnDisk)
        saved = keepUnreadableFile(path);
    if (saved)
        saved = writeFile(path, document.dump(4, ' ', false, json::error_handler_t::replace));
    // Within a run of failed saves the error is not logged again; the return value still reports
    // each failure.
    if (!saved && !inFailedSaveRun())
        logger()->error("VantrelConfig: Failed to open file for save: {}{}", path,
                        folder.ok() ? std::string() : ": " + folder.error());
    return saved;
}

// Temporary file, flush, rename: a failed write never leaves half a file behind.
bool VantrelConfig::writeFile(const std::string& path, const std::string& text)
{
    return vantrel::configio::writeFileAtomically(QString::fromStdString(path), text).ok();
}

// The operator's unparsable file is moved aside instead of being overwritten
// with what was set since start.
bool VantrelConfig::keepUnreadableFile(const std::string& path)
{
    std::error_code statusError;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, statusError))) {
        unreadableFileOnDisk = false; // removed by the operator meanwhile
        return true;
    }
    const filesafe::Result<filesafe::FolderOfFile> opened = filesafe::Root::openFolderOf(path);
    if (!opened)
        return false;
    // These names refer into opened, which has to outlive them, as the move works through the
    // folder's descriptor rather than through the path.
    const auto& [folder, name] = *opened;
    // Never over a file kept before.
    const filesafe::Result<std::string> kept = filesafe::keepAsideAt(folder.ops(), folder.fd(), name);
    if (!kept)
        return false;
    // Cleared as soon as the file has been moved. Should the write that follows fail, the next
    // save() does not try to set aside a file again.
    unreadableFileOnDisk = false;
    logger()->warn("VantrelConfig: kept the unreadable config file as {}", folder.path() + "/" + *kept);
    return true;
}

void VantrelConfig::warnWrongTypeOnce(const std::string& name, const json& found)
{
    // insert reports true only for a name not yet in the set, so a setting that is read repeatedly
    // is logged once in this object's lifetime.
    if (wrongTypeWarned.insert(name).second)
        logger()->warn("VantrelConfig: {} has the wrong type ({}) in {}, ignored", name, found.type_name(),
                       filePath());
}

// Walks down from the document and returns a pointer into it, valid only while the caller holds
// the mutex. The result may be null JSON, which getValue treats as an absent setting; a null
// pointer means a value of the wrong type was in the way.
json* VantrelConfig::enclosingForRead(Keys enclosingKeys)
{
    json* current = &document;
    std::string name = kRootName;
    std::string walked;
    for (const char* enclosingKey : enclosingKeys) {
        // operator[] with a key needs an object or null and throws on other types, hence the
        // checks before each step down.
        if (current->is_null())
            *current = json::object();
        if (!current->is_object()) {
            warnWrongTypeOnce(name, *current);
            return nullptr;
        }
        // Adds a null member when the key is missing. Such members are part of the tree and go
        // into the file with the next save, though reading alone does not cause one.
        current = &(*current)[enclosingKey];
        walked += (walked.empty() ? "" : "/") + std::string(enclosingKey);
        // The name belongs to the value current now points at. For {"a", "b"} it runs from "(top
        // level)" to "a" to "a/b", so a warning names the level that is wrong.
        name = walked;
    }
    // The loop checks a value only before stepping into it, so the last one, or the document
    // itself for an empty list, is checked here.
    if (!current->is_null() && !current->is_object()) {
        warnWrongTypeOnce(name, *current);
        return nullptr;
    }
    return current;
}

// Always returns an object, which setValue relies on. Changes made on the way are not marked here;
// a level that was just created or replaced is empty, so setValue finds no member there and marks
// the change itself.
json& VantrelConfig::enclosingForWrite(Keys enclosingKeys)
{
    auto makeObject = [this](json& value, const std::string& name) {
        if (value.is_null()) {
            value = json::object();
        } else if (!value.is_object()) {
            logger()->warn("VantrelConfig: replacing {} of the wrong type ({}) in {}", name, value.type_name(),
                           filePath());
            // Everything the old value held is dropped, and only its type is logged.
            value = json::object();
        }
    };
    json* current = &document;
    std::string name = kRootName;
    std::string walked;
    for (const char* enclosingKey : enclosingKeys) {
        makeObject(*current, name);
        current = &(*current)[enclosingKey];
        walked += (walked.empty() ? "" : "/") + std::string(enclosingKey);
        name = walked;
    }
    makeObject(*current, name);
    return *current;
}

// Looks up with find, so a missing key is not added. An absent member gives nothing silently,
// while one of the wrong type also gives a warning.
template <typename T>
std::optional<T> VantrelConfig::getValue(const json& enclosing, const std::string& key, const std::string& name)
{
    std::lock_guard lock(mutex);
    if (!enclosing.is_object())
        return std::nullopt;
    const auto member = enclosing.find(key);
    if (member == enclosing.end())
        return std::nullopt;
    std::optional<T> value = convert<T>(*member);
    if (!value)
        warnWrongTypeOnce(name, *member);
    return value;
}

template <typename T>
void VantrelConfig::setValue(json& enclosing, const std::string& key, const T& value, const std::string& name)
{
    std::lock_guard lock(mutex);
    const auto member = enclosing.find(key);
    if (member != enclosing.end()) {
        // Compares after conversion, not as raw JSON. For an int setting, a stored true equals 1,
        // so setting 1 leaves true in the file.
        const std::optional<T> stored = convert<T>(*member);
        if (stored && *stored == value)
            return; // an unchanged value neither causes nor postpones a save
        if (!stored)
            logger()->warn("VantrelConfig: replacing {} of the wrong type ({}) in {}", name, member->type_name(),
                           filePath());
    }
    // Adds the member or overwrites it whatever its type was. markDirty() follows under the same
    // lock, so no other thread that takes the mutex sees the change unmarked.
    enclosing[key] = toJson(value);
    markDirty();
}

template <typename T>
std::optional<T> VantrelConfig::readSetting(Keys enclosingKeys, const std::string& key)
{
    // Held over both steps, because enclosing points into the document and another thread's load()
    // or setter could otherwise replace what it points at.
    std::lock_guard lock(mutex);
    const json* enclosing = enclosingForRead(enclosingKeys);
    if (!enclosing)
        return std::nullopt;
    return getValue<T>(*enclosing, key, settingName(enclosingKeys, key));
}

template <typename T>
void VantrelConfig::writeSetting(Keys enclosingKeys, const std::string& key, const T& value)
{
    std::lock_guard lock(mutex);
    const std::string name = settingName(enclosingKeys, key);
    if constexpr (std::is_same_v<T, float>) {
        // JSON has no NaN or infinity: the file would get null and lose the setting.
        if (!std::isfinite(value)) {
            // The refusal comes before enclosingForWrite, so the stored value and the levels above
            // it stay untouched. It is logged once per setting.
            if (nonFiniteWarned.insert(name).second)
                logger()->warn("VantrelConfig: refusing to store the non-finite value {} for {}", value, name);
            return;
        }
    }
    setValue<T>(enclosingForWrite(enclosingKeys), key, value, name);
}

std::optional<std::string> VantrelConfig::getLastVersion()
{
    // An empty key list means the member sits directly in the document.
    return readSetting<std::string>({}, keys::kLastVersion);
}

void VantrelConfig::setLastVersion(const std::string& version)
{
    writeSetting<std::string>({}, keys::kLastVersion, version);
}

std::optional<std::string> VantrelConfig::getDataTypeScaling(const std::string& dataType)
{
    // The data type is itself the member's key, so each type has its own entry in one shared
    // object.
    return readSetting<std::string>({keys::kDataVis, keys::kDataTypeScaling}, dataType);
}

void VantrelConfig::setDataTypeScaling(const std::string& dataType, const std::string& scaling)
{
    writeSetting<std::string>({keys::kDataVis, keys::kDataTypeScaling}, dataType, scaling);
}

std::optional<float> VantrelConfig::getVertMajorGridSpacing()
{
    return readSetting<float>({keys::kDataVis}, keys::kVertMajorGridSpacing);
}

void VantrelConfig::setVertMajorGridSpacing(float spacing)
{
    writeSetting<float>({keys::kDataVis}, keys::kVertMajorGridSpacing, spacing);
}

std::optional<int> VantrelConfig::getVertChannelSpacing()
{
    return readSetting<int>({keys::kDataVis}, keys::kVertChannelSpacing);
}

void VantrelConfig::setVertChannelSpacing(int spacing)
{
    writeSetting<int>({keys::kDataVis}, keys::kVertChannelSpacing, spacing);
}

std::optional<double> VantrelConfig::getLineFreq()
{
    return readSetting<double>({keys::kDataVis, keys::kFilters}, keys::kLineFreq);
}

std::optional<std::string> VantrelConfig::getRecordingDir()
{
    return readSetting<std::string>({keys::kDataVis, keys::kRecording}, keys::kRecordingDir);
}

void VantrelConfig::setRecordingDir(const std::string& dir)
{
    writeSetting<std::string>({keys::kDataVis, keys::kRecording}, keys::kRecordingDir, dir);
}

std::optional<std::string> VantrelConfig::getBidsRecordingDir()
{
    return readSetting<std::string>({keys::kDataVis, keys::kRecording}, keys::kBidsRecordingDir);
}

void VantrelConfig::setBidsRecordingDir(const std::string& dir)
{
    writeSetting<std::string>({keys::kDataVis, keys::kRecording}, keys::kBidsRecordingDir, dir);
}

std::optional<bool> VantrelConfig::getRecorderBidsMode()
{
    return readSetting<bool>({keys::kDataVis, keys::kRecording}, keys::kRecorderBidsMode);
}

void VantrelConfig::setRecorderBidsMode(bool bidsMode)
{
    writeSetting<bool>({keys::kDataVis, keys::kRecording}, keys::kRecorderBidsMode, bidsMode);
}

std::optional<double> VantrelConfig::getDiskSpaceMonitorThresh()
{
    return readSetting<double>({keys::kDataVis, keys::kRecording}, keys::kDiskSpaceMonitorThresh);
}

std::optional<bool> VantrelConfig::getDiskSpaceMonitorOnStartEnable()
{
    return readSetting<bool>({keys::kDataVis, keys::kRecording}, keys::kDiskSpaceMonitorOnStartEnable);
}

void VantrelConfig::setDiskSpaceMonitorOnStartEnable(bool enable)
{
    writeSetting<bool>({keys::kDataVis, keys::kRecording}, keys::kDiskSpaceMonitorOnStartEnable, enable);
}

std::optional<bool> VantrelConfig::getDiskSpaceMonitorOnRecordingEnable()
{
    return readSetting<bool>({keys::kDataVis, keys::kRecording}, keys::kDiskSpaceMonitorOnRecordingEnable);
}

void VantrelConfig::setDiskSpaceMonitorOnRecordingEnable(bool enable)
{
    writeSetting<bool>({keys::kDataVis, keys::kRecording}, keys::kDiskSpaceMonitorOnRecordingEnable, enable);
}

std::optional<bool> VantrelConfig::getWarnOnMissingLocalizationDisable()
{
    return readSetting<bool>({keys::kDataVis, keys::kRecording}, keys::kWarnOnMissingLocalizationDisable);
}

std::optional<int> VantrelConfig::getColorblindPalette()
{
    // Keeps both reads on the same state, so a setter on another thread cannot come between them.
    std::lock_guard lock(mutex);
    // A palette of the wrong type is warned about and then treated like a missing one, so the mode
    // decides.
    if (auto palette = readSetting<int>({keys::kAppearance}, keys::kColorblindPalette))
        return palette;
    if (auto mode = readSetting<bool>({keys::kAppearance}, keys::kColorblindMode))
        return *mode ? 1 : 0;
    return std::nullopt;
}

void VantrelConfig::setColorblindPalette(int palette)
{
    // Leaves the mode member as it is. The getter asks for the palette first, so the mode no
    // longer counts once a palette is stored.
    writeSetting<int>({keys::kAppearance}, keys::kColorblindPalette, palette);
}

std::optional<bool> VantrelConfig::getFeatureFlag(const std::string& key)
{
    // The caller chooses the key, and a flag that is not in the file gives nothing rather than
    // false.
    return readSetting<bool>({keys::kFeatures}, key);
}
